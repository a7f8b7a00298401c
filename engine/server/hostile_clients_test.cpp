// Hostile clients against a database server in a forked child: malformed
// frames, trickled bytes, crowds of silent connections, requests out of
// turn, forged reconnects and password guessing. Whatever they send, the server must not
// crash, must grant nothing, must keep its memory bounded and must go on
// serving a good client.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/test_forked_server.h"
#include "engine/server/test_login_pacing.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_sockets.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bytes.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RawClient;
using Clock = std::chrono::steady_clock;

// Runs a real server in a forked child and drives it over loopback sockets with raw clients that
// can break the protocol at will. SetUp forks the server with whatever Settings() returns, then
// opens the client-side engine that the raw clients share. Each test sends its hostile traffic,
// then checks what was refused, how long it took or how much memory the child holds, mostly
// finishing with Alive() and a well-behaved login. Derived fixtures override Settings() to isolate
// one limit, such as login pacing, the strangers' bound or the message budget. TearDown stops the
// child and expects exit code 0, so an unclean end fails the test too.
class HostileClients : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        // The child is forked before this process starts any thread.
        forked = std::make_unique<testing::ForkedServer>(folder.Path(), Settings());
        ASSERT_GT(forked->Port(), 0);
        client.Initialize(folder / "client.lck");
    }
    void TearDown() override {
        client.Reset();
        EXPECT_EQ(forked->Stop(10000), 0) << "the server ends cleanly";
    }
    // Quick pacing keeps refused logins from slowing the tests that are not about pacing. An
    // override that starts from a fresh ForkedServerSettings does not inherit this and gets the
    // default pacing unless it sets its own.
    virtual testing::ForkedServerSettings Settings() const {
        testing::ForkedServerSettings settings;
        settings.Pacing = testing::QuickLoginPacing();
        return settings;
    }

    std::unique_ptr<RawClient> NewClient(const std::string& Key = "quorumplank") {
        return std::make_unique<RawClient>(client, forked->Port(), Key);
    }
    std::unique_ptr<RawClient> NewAdminClient(const std::string& From = {}) {
        return std::make_unique<RawClient>(client, forked->AdminPort(), "quorumplank", From);
    }
    // A good client logs in and is answered, within the time.
    bool GoodClientServed(int WithinMs = 5000) {
        const auto until = Clock::now() + std::chrono::milliseconds(WithinMs);
        while (Clock::now() < until) {
            try {
                auto good = NewClient();
                if (good->Connect() == 0 && good->Login("ana", "senha") == 0 && good->Result(1090) == 0)
                    return true;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Builds one well-formed client frame around a single item of ItemBytes bytes. Level is the
    // compression level, 0 leaving the body plain. The tests damage copies of such a frame, so
    // that just the patched field is wrong and the refusal can be traced to it.
    std::vector<uint8_t> Message(uint16_t Code, size_t ItemBytes, uint8_t Level = 0) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter(message).Pack(std::vector<uint8_t>(ItemBytes, 7));
        TWireFramer(client).EndPack(message, Code, {TWireSide::Client, Level, 0, nullptr});
        return message;
    }

    // Declared first so that it is destroyed last: the server and the client engine, which both
    // use files in the folder, are gone before it is.
    testing::TempFolder folder;
    std::unique_ptr<testing::ForkedServer> forked;
    TDataEngine client;
};

// Takes the message by value, so the caller's frame stays intact and can serve many cases. It
// overwrites four bytes: offset 16 holds the total size of the message and offset 23 the size of
// its body.
std::vector<uint8_t> Patched(std::vector<uint8_t> Message, size_t Offset, int32_t Value) {
    PutLE(Message.data() + Offset, Value);
    return Message;
}

// Used for the compression byte at offset 20, which lies between the total size (16 to 19) and the
// request code (21 and 22).
std::vector<uint8_t> PatchedByte(std::vector<uint8_t> Message, size_t Offset, uint8_t Value) {
    Message[Offset] = Value;
    return Message;
}

TEST_F(HostileClients, MalformedFramesEndTheirConnectionAndNoOther) {
    const std::vector<uint8_t> good = Message(REQUEST_GETSERVERNAME, 40);
    const std::vector<uint8_t> packed = Message(REQUEST_GETSERVERNAME, 4000, 6);
    std::vector<uint8_t> foreign = good;
    // Alters one byte among the leading bytes, ahead of the sizes at 16 and 23, so the sizes still
    // agree and the signature alone is wrong.
    foreign[3] ^= 0x55;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The limits are missed narrowly as well as widely. The body size field ends at byte 27, so 26
    // bytes cut it short, and a body size of good.size() - 26 claims one byte more than follows
    // the header. The compressed case takes 3 bytes off the body size, so the stream ends before
    // its last byte.
    const std::vector<Case> cases = {
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
        {"total above the message", Patched(good, 16, int32_t(good.size()) + 8)},
        {"total below the message", Patched(good, 16, 27)},
        {"total of 2 GiB", Patched(good, 16, INT32_MAX)},
        {"negative total", Patched(good, 16, -5)},
        {"negative body size", Patched(good, 23, -1)},
        {"body size past the end", Patched(good, 23, int32_t(good.size()) - 26)},
        {"body size of 2 GiB", Patched(good, 23, INT32_MAX)},
        {"compression byte 100", PatchedByte(good, 20, 100)},
        {"plain body marked compressed", PatchedByte(good, 20, 6)},
        {"compressed body cut", Patched(packed, 23, GetLE<int32_t>(packed.data() + 23) - 3)},
        {"another engine's signature", foreign},
        {"a message above 64 KiB before login", Message(REQUEST_GETSERVERNAME, 70000)},
    };
    // Each frame is sent both as the first request and after a login, because a server may apply
    // different limits to strangers and to sessions. Each case gets a connection of its own, as
    // the server is expected to end it.
    for (bool afterLogin : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterLogin ? " after a login" : " as a first request"));
            // Once logged in, a client may send larger messages.
            if (afterLogin && c.bytes.size() > 65536) continue;
            auto hostile = NewClient();
            if (afterLogin) {
                ASSERT_EQ(hostile->Connect(), 0);
                ASSERT_EQ(hostile->Login("ana", "senha"), 0);
            }
            testing::SendRaw(*hostile->Socket, c.bytes);
            // Either an error answer and the end, or the end at once; never data.
            auto reply = hostile->Receive(3000);
            // No reply is accepted here, because the server may simply close. What would fail is a
            // reply with code 0, or a connection still open 3 seconds later.
            if (reply) {
                EXPECT_NE(reply->Code, 0);
            }
            EXPECT_TRUE(hostile->ClosedByServer(3000));
        }
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(HostileClients, RandomBytesNeverCrashTheServer) {
    const int count = testing::RandomCaseCount("VELQOR_HOSTILE_COUNT", 40);
    // The fixed seed gives the same sequence on each run, so a failing case can be repeated by its
    // index i.
    std::mt19937 random(72);
    const std::vector<uint8_t> good = Message(REQUEST_CONNECTPARAMS, 30);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Half start from a real frame with bytes flipped, half are noise.
        std::vector<uint8_t> bytes = good;
        if (i % 2 == 0) {
            // One to four flips per frame. The XOR value runs from 1 to 255 and is never 0, so
            // each flip changes its byte; only two flips that land on the same byte could cancel
            // out.
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        } else {
            bytes.resize(1 + random() % 300);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
        }
        auto hostile = NewClient();
        testing::SendRaw(*hostile->Socket, bytes);
        // The outcome is ignored, since a flipped frame may still be valid and earn an answer. The
        // short wait gives the server time to read the bytes before the connection is dropped.
        hostile->Receive(100);
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(HostileClients, TricklingPeersAreCutOffWhileAGoodClientIsServed) {
    constexpr int kTricklers = 8;
    std::atomic<int> cutOff{0};
    std::vector<std::thread> tricklers;
    const std::vector<uint8_t> message = Message(REQUEST_CONNECTPARAMS, 200);
    for (int t = 0; t < kTricklers; ++t) {
        tricklers.emplace_back([&] {
            auto trickle = NewClient();
            const auto start = Clock::now();
            // Each byte is followed by a wait of up to 200 ms, so sending the whole frame of more
            // than 200 bytes would take over 40 seconds. A failed send, or a socket that turns
            // readable, is taken as the cut-off. A peer that is never cut off runs out of bytes
            // without counting, and the total then falls short of kTricklers.
            for (uint8_t byte : message) {
                if (!testing::SendRaw(*trickle->Socket, std::span(&byte, 1)) ||
                    trickle->Socket->WaitForData(200)) {
                    // The server's time-out is one second: it must not wait for the rest.
                    if (Clock::now() - start < std::chrono::milliseconds(3500)) ++cutOff;
                    return;
                }
            }
        });
    }
    const auto start = Clock::now();
    EXPECT_TRUE(GoodClientServed());
    // The allowance of 2 seconds is tighter than the 5 that GoodClientServed grants itself, so a
    // login that succeeds but had to wait for the tricklers still fails.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000)) << "served while the peers trickle";
    for (std::thread& t : tricklers)
        t.join();
    EXPECT_EQ(cutOff.load(), kTricklers);
    EXPECT_TRUE(forked->Alive());
}

TEST_F(HostileClients, ACrowdOfSilentConnectionsCostsBoundedMemoryAndPassesSoon) {
    const int count = testing::RandomCaseCount("VELQOR_SILENT_CONNECTIONS", 1000);
    const long before = forked->ResidentKiB();
    std::vector<std::unique_ptr<TDataSocket>> silent;
    for (int i = 0; i < count; ++i) {
        try {
            silent.push_back(TDataSocket::Connect("127.0.0.1", forked->Port(), nullptr));
        } catch (const std::exception&) {
            // A refused connection is as good as a closed one.
        }
    }
    // Gives the server time to accept what is still queued, so that the memory reading includes
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long during = forked->ResidentKiB();
    // The listener holds at most its bound of strangers; older ones are
    // closed for newcomers.
    EXPECT_LT(during - before, 256L * 1024) << before << " KiB before, " << during << " KiB during";
    // A good client's newcomer takes the room of the oldest.
    EXPECT_TRUE(GoodClientServed(6000));
    // The silent sockets are released only after the good client was served. Closing them earlier
    // would make room by itself and the check would prove nothing.
    silent.clear();
    EXPECT_TRUE(forked->Alive());
}

TEST_F(HostileClients, RequestsOutOfTurnAndForgedReconnectsGainNothing) {
    // This session stays open through the whole test as the target: the forgeries below use its
    // real handle, and some its real unique ID.
    auto owner = NewClient();
    ASSERT_EQ(owner->Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(owner->Login("ana", "senha"), 0);

    {
        SCOPED_TRACE("a second connect and a second login on one connection");
        auto twice = NewClient();
        ASSERT_EQ(twice->Connect(), 0);
        EXPECT_EQ(twice->Connect(), 11308);
        // The refused second connect must leave the connection usable, so a first login still
        // works. Only the login after it is refused, because the session then has its user.
        EXPECT_EQ(twice->Login("rui", "chave"), 0);
        EXPECT_EQ(twice->Login("ana", "senha"), 11308) << "a session keeps its first user";
    }
    struct Forgery {
        const char* what;
        std::string identity;
        bool encrypted;
        int64_t version;
    };
    // Each forgery departs from a valid reconnect in a way of its own while keeping the right
    // handle. The fourth even has the right unique ID, so what must refuse it is the plain
    // connection to an enciphered session.
    const std::vector<Forgery> forgeries = {
        {"a wrong unique ID", "{01234567-89AB-CDEF-0123-456789ABCDEF}", true, kWireEngineVersion},
        {"an empty unique ID", "", true, kWireEngineVersion},
        {"a unique ID of the wrong length", owner->UniqueID + "0", true, kWireEngineVersion},
        {"the right unique ID over a plain connection", owner->UniqueID, false, kWireEngineVersion},
        {"an old client's plain reconnect with the same process and thread", "", false, 43700},
    };
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        auto thief = NewClient();
        EXPECT_EQ(thief->Reconnect(owner->Handle, f.identity, f.encrypted, f.version), 11280);
        EXPECT_TRUE(thief->ClosedByServer());
    }
    {
        SCOPED_TRACE("a client with another key");
        auto stranger = NewClient("outra chave");
        // The connect itself succeeds under the other key; the mismatch shows only at the login,
        // which must not return 0.
        ASSERT_EQ(stranger->Connect(kWireEngineVersion, true), 0);
        EXPECT_NE(stranger->Login("ana", "senha"), 0);
        // Even with the session's unique ID, a reconnect under another key
        // reads nothing of the session.
        auto thief = NewClient("outra chave");
        // A reconnect that returns 0 is tolerated here, because success under the wrong key
        // matters only if the thief can then read something. The check fails when the reply
        // decodes to the server's name; an exception while decoding counts as nothing read.
        if (thief->Reconnect(owner->Handle, owner->UniqueID, true) == 0) {
            bool readName = false;
            try {
                auto reply = thief->Call(1090);
                readName = reply && reply->Code == 0 && reply->Items().UnpackString(64) == "FROTA01";
            } catch (const std::exception&) {
            }
            EXPECT_FALSE(readName);
        }
    }
    {
        SCOPED_TRACE("handles that name no session");
        // The owner's genuine unique ID goes with each of these handles, so the handle is the only
        // thing wrong. The answer is the same 11280 as for a wrong ID and does not tell the two
        // apart.
        for (int32_t handle : {0, -1, 4097, INT32_MAX}) {
            auto thief = NewClient();
            EXPECT_EQ(thief->Reconnect(handle, owner->UniqueID, true), 11280);
        }
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

// A thief guesses what a real client sends: its computer name and process
// id as process text, its process id as thread, the lowest handles. Whatever
// client version a reconnect claims, a session whose client was given a
// unique ID is resumed only with that ID.
TEST_F(HostileClients, TakeOversClaimingAnyVersionAreRefusedAndOnlyTheUniqueIDResumes) {
    struct Kind {
        const char* what;
        bool admin;
        bool encrypted;
    };
    const Kind kinds[] = {{"a plain session", false, false},
                          {"an enciphered session", false, true},
                          {"an administrator's session left by a dropped connection", true, true}};
    const auto newClient = [&](bool Admin) { return Admin ? NewAdminClient() : NewClient(); };
    // Each kind runs in order: the owner logs in, three thieves are refused under three claimed
    // versions, then a client with the unique ID resumes the session. The resumption comes last
    // because it shows that the refusals did not destroy the session.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        auto owner = newClient(k.admin);
        ASSERT_EQ(owner->Connect(kWireEngineVersion, k.encrypted), 0);
        ASSERT_EQ(owner->Login(k.admin ? "root" : "ana", k.admin ? "raiz" : "senha"), 0);
        // Leaves the administrator's session without a live connection, so the thieves face a
        // session waiting to be resumed. This is also why the owner's own request is skipped for
        // it below.
        if (k.admin) owner->Socket->Close();
        for (const int64_t claimed : {kWireEngineVersion, int64_t{43700}, int64_t{40000}}) {
            SCOPED_TRACE(claimed);
            auto thief = newClient(k.admin);
            EXPECT_EQ(thief->Reconnect(owner->Handle, "{00000000-0000-0000-0000-000000000000}", k.encrypted,
                                       claimed),
                      11280);
            EXPECT_TRUE(thief->ClosedByServer());
        }
        if (!k.admin) {
            EXPECT_EQ(owner->Result(REQUEST_GETSERVERNAME), 0) << "the owner keeps its session";
        }
        // For the kinds that are not administrators, the owner's connection is still open at this
        // point; the unique ID is enough to resume the session from a second one.
        auto back = newClient(k.admin);
        ASSERT_EQ(back->Reconnect(owner->Handle, owner->UniqueID, k.encrypted), 0);
        EXPECT_EQ(back->Result(REQUEST_GETSERVERNAME), 0) << "resumed, logged in";
    }
    // A client too old for a unique ID comes back by its process and thread.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "an old administration client" : "an old client");
        // Process text and thread together identify such a client, so two calls with the same
        // number, as for 5150 giving "OFICINA75150", stand for one client that comes back.
        const auto oldClient = [&](int32_t Thread) {
            auto raw = newClient(admin);
            raw->Process = "OFICINA7" + std::to_string(Thread);
            raw->Thread = Thread;
            return raw;
        };
        auto owner = oldClient(5150);
        ASSERT_EQ(owner->Connect(43700, true), 0);
        ASSERT_EQ(owner->Login(admin ? "root" : "ana", admin ? "raiz" : "senha"), 0);
        // Precondition for what follows: version 43700 is handed no unique ID, so the reconnects
        // below can send an empty one.
        EXPECT_TRUE(owner->UniqueID.empty());
        auto otherThread = oldClient(5150);
        // Changed after construction so that the process text stays "OFICINA75150" and only the
        // thread differs. The refusal therefore shows that the thread is compared too.
        otherThread->Thread = 5151;
        EXPECT_EQ(otherThread->Reconnect(owner->Handle, "", true, 43700), 11280);
        auto back = oldClient(5150);
        ASSERT_EQ(back->Reconnect(owner->Handle, "", true, 43700), 0);
        EXPECT_EQ(back->Result(REQUEST_GETSERVERNAME), 0);
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(HostileClients, TheAdministrationPortAnswersEveryRefusalAlikeAndClosesAtTheThird) {
    auto guesser = NewAdminClient();
    ASSERT_EQ(guesser->Connect(kWireEngineVersion, true), 0);
    // A right password of a user who may not administer tells no more than a wrong one.
    const auto notAdministrator = guesser->LoginReply("ana", "senha");
    const auto wrongPassword = guesser->LoginReply("root", "errada");
    ASSERT_TRUE(notAdministrator && wrongPassword);
    EXPECT_EQ(notAdministrator->Code, 11287);
    EXPECT_EQ(wrongPassword->Code, notAdministrator->Code);
    EXPECT_EQ(wrongPassword->Body, notAdministrator->Body);
    EXPECT_EQ(guesser->Login("ninguem", "x"), 11287);
    EXPECT_TRUE(guesser->ClosedByServer()) << "closed after the third refusal";

    // A fresh connection from the same machine still gets in, so the third refusal closed the
    // guesser's connection and not the port.
    auto administrator = NewAdminClient();
    ASSERT_EQ(administrator->Connect(kWireEngineVersion, true), 0);
    EXPECT_EQ(administrator->Login("root", "raiz"), 0);
    EXPECT_EQ(administrator->Result(REQUEST_GETSERVERNAME), 0);
}

// Refusals paced so that, past a few failures, one waits longer than the
// test runs.
class PasswordGuessing : public HostileClients {
  protected:
    testing::ForkedServerSettings Settings() const override {
        testing::ForkedServerSettings settings;
        // Leaves room for the default 24 guessers and the two good clients, so that the pacing is
        // what holds the guessers back and not a lack of connections.
        settings.MaxConnections = 100;
        settings.Pacing.Pause = std::chrono::milliseconds(100);
        settings.Pacing.Step = std::chrono::milliseconds(200);
        settings.Pacing.MaxPause = std::chrono::seconds(20);
        return settings;
    }
};

// Many connections guess passwords and the unique ID of a session at once.
// The failures of one address are counted together, so only the first few
// are answered within the run, however many connections guess; a good
// client from another address logs in at once meanwhile.
TEST_F(PasswordGuessing, GuessesFromManyConnectionsAreSlowedTogether) {
    const int guessers = testing::RandomCaseCount("VELQOR_GUESSERS", 24);
    constexpr auto kRun = std::chrono::milliseconds(2000);
    const TLoginPacing pacing = Settings().Pacing;
    // The k-th failure waits Pause + Step * (k - FreeFailures): those whose
    // wait fits in the run.
    const int answerable = pacing.FreeFailures + int((kRun - pacing.Pause) / pacing.Step);

    auto owner = NewClient();
    ASSERT_EQ(owner->Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(owner->Login("ana", "senha"), 0);
    std::mutex section;
    // Clients now in use by the guessing threads, guarded by section. The main thread needs them
    // at the end to close their sockets, because a thread may be waiting for an answer that is
    // held back for up to 20 seconds.
    std::vector<RawClient*> open;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int g = 0; g < guessers; ++g) {
        threads.emplace_back([&, g] {
            for (int n = 0; !stop; ++n) {
                std::unique_ptr<RawClient> guesser;
                try {
                    guesser = NewClient();
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                {
                    std::lock_guard lock(section);
                    // Tested under the same lock that sets stop. Without it a thread could
                    // register a client after the sweep at the end had passed, and then block on
                    // an answer with nobody to close its socket.
                    if (stop) return;
                    open.push_back(guesser.get());
                }
                // Counts a refusal only if it arrived within kRun, and passes the flag on so that
                // the login loop can use it as its condition.
                const auto count = [&](bool Refused) {
                    if (Refused && Clock::now() - start < kRun) ++answered;
                    return Refused;
                };
                try {
                    // Odd threads guess unique IDs and even ones passwords, which tests whether
                    // both kinds share one count. No guess repeats within a thread: on its third
                    // connection, n = 2, a password thread tries "chute6" to "chute8". The loop
                    // leaves the connection at the first answer that is not a refusal.
                    if (g % 2 == 1) {
                        count(guesser->Reconnect(owner->Handle, "{" + std::to_string(g * 1000 + n) + "}",
                                                 true) == 11280);
                    } else if (guesser->Connect() == 0) {
                        for (int t = 0;
                             t < 3 &&
                             count(guesser->Login("ana", "chute" + std::to_string(n * 3 + t)) == 11287);
                             ++t) {
                        }
                    }
                } catch (const std::exception&) {
                }
                std::lock_guard lock(section);
                // The pointer leaves the list before guesser is destroyed: the lock is declared
                // later, so it is released first and the client goes after that. The sweep
                // therefore never meets a dangling pointer.
                std::erase(open, guesser.get());
            }
        });
    }
    // Halfway through the run the guessers have already built up failures, so the good login meets
    // the pacing at work.
    std::this_thread::sleep_for(kRun / 2);
    const auto goodStart = Clock::now();
    RawClient good(client, forked->Port(), "quorumplank", "127.0.0.2");
    ASSERT_NE(good.Socket, nullptr);
    EXPECT_EQ(good.Connect(), 0);
    EXPECT_EQ(good.Login("ana", "senha"), 0);
    EXPECT_EQ(good.Result(REQUEST_GETSERVERNAME), 0);
    const auto goodWait = Clock::now() - goodStart;
    EXPECT_LT(goodWait, std::chrono::milliseconds(1000)) << "the right password is never held back";
    std::this_thread::sleep_until(start + kRun);
    {
        std::lock_guard lock(section);
        stop = true;
        // Closing the sockets wakes the threads that wait for a paced answer; without it the joins
        // below could last as long as MaxPause.
        for (RawClient* guesser : open)
            guesser->Socket->Close();
    }
    for (std::thread& t : threads)
        t.join();
    std::cout << "[ MEASURED ] " << answered.load() << " guesses answered in " << kRun.count() << " ms from "
              << guessers << " connections; the good client waited "
              << std::chrono::duration_cast<std::chrono::milliseconds>(goodWait).count() << " ms\n";
    EXPECT_LE(answered.load(), answerable);
    EXPECT_TRUE(forked->Alive());
}

// --- Strangers: connections that have not logged in ---

// Whether Client's connection was closed by the server: reads what it sent
// and waits at most TimeoutMs.
bool ClosedBy(RawClient& Client, int32_t TimeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    uint8_t bytes[4096];
    while (Clock::now() < until) {
        if (!Client.Socket->WaitForData(20)) continue;
        try {
            if (Client.Socket->ReceiveBuf(bytes, sizeof bytes) == 0) return true;
        } catch (const std::exception&) {
            return true;
        }
    }
    return false;
}

// Enough descriptors for a crowd on this side and the server's.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A server whose connection time-out is long: only the strangers' bound
// (1 s here) or their eviction can end a stranger.
class StrangersAtTheirBound : public HostileClients {
  protected:
    testing::ForkedServerSettings Settings() const override {
        testing::ForkedServerSettings settings;
        // Far longer than the test, so a connection closed after about a second cannot have been
        // ended by this time-out.
        settings.TimeoutSeconds = 300;
        settings.StrangerBoundMs = 1000;
        return settings;
    }
};

TEST_F(StrangersAtTheirBound, AreClosedAtTheBoundWhateverTheySend) {
    const std::vector<uint8_t> connect = Message(REQUEST_CONNECTPARAMS, 200);
    struct Case {
        const char* what;
        // Called every 100 ms from the start until the connection closes.
        std::function<void(RawClient&, int Tick)> act;
    };
    // The cases differ in what might wrongly renew a stranger's time: partial frames, complete
    // requests that are answered, and requests that are refused. The byte-by-byte frame would need
    // more than 20 seconds, so it is still incomplete at the bound.
    const std::vector<Case> cases = {
        {"one byte, then nothing",
         [&](RawClient& c, int tick) {
             if (tick == 0) testing::SendRaw(*c.Socket, std::span(connect.data(), 1));
         }},
        {"a byte every 100 ms",
         [&](RawClient& c, int tick) {
             if (static_cast<size_t>(tick) < connect.size())
                 testing::SendRaw(*c.Socket, std::span(connect.data() + tick, 1));
         }},
        {"a ping, then nothing",
         [](RawClient& c, int tick) {
             if (tick == 0) c.Send(REQUEST_PING);
         }},
        {"a ping every 200 ms",
         [](RawClient& c, int tick) {
             if (tick % 2 == 0) c.Send(REQUEST_PING);
         }},
        {"a connect, then nothing",
         [](RawClient& c, int tick) {
             if (tick == 0)
                 c.Send(REQUEST_CONNECTPARAMS, [&](TWireItemWriter& w) {
                     w.PackInt64(kWireEngineVersion);
                     w.PackBool(false);
                     w.PackString(c.Process);
                     w.PackInt32(c.Thread);
                 });
         }},
        {"requests answered 11308 every 200 ms",
         [](RawClient& c, int tick) {
             if (tick % 2 == 0) c.Send(REQUEST_GETSERVERNAME);
         }},
    };
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the main thread reads after the joins, so no
    // lock is needed. A case still open after 40 ticks keeps -1, which the lower limit of 0.8
    // catches.
    std::vector<double> closedAfter(cases.size(), -1);
    for (size_t i = 0; i < cases.size(); ++i) {
        threads.emplace_back([&, i] {
            auto stranger = NewClient();
            const auto start = Clock::now();
            for (int tick = 0; tick < 40; ++tick) {
                try {
                    cases[i].act(*stranger, tick);
                } catch (const std::exception&) {
                }
                // This also sets the pace: while the connection stays open it returns after 100
                // ms, so one pass of the loop is one tick. It reads away the answers to pings and
                // refused requests at the same time.
                if (ClosedBy(*stranger, 100)) {
                    closedAfter[i] = std::chrono::duration<double>(Clock::now() - start).count();
                    return;
                }
            }
        });
    }
    // Logged-in work keeps the connection time-out: a pause past the
    // strangers' bound ends nothing.
    auto member = NewClient();
    ASSERT_EQ(member->Connect(), 0);
    ASSERT_EQ(member->Login("ana", "senha"), 0);
    // The pause of 1.5 seconds is longer than the 1 second that strangers get, but far below the
    // 300 seconds of a logged-in connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(member->Result(REQUEST_GETSERVERNAME), 0);
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The clock starts after the connection is made, so the measured time may come out
        // slightly under the bound of 1 second; 0.8 allows for that.
        EXPECT_GT(closedAfter[i], 0.8) << "closed before its bound";
        EXPECT_LT(closedAfter[i], 2.5) << "-1: still open after 4 s";
    }
}

// A server where strangers go only when newcomers need their room.
class StrangerCrowds : public HostileClients {
  protected:
    void SetUp() override {
        // Must come before the base SetUp, which forks the server: the child only gets the raised
        // limit if it is already in force.
        RaiseDescriptorLimit();
        HostileClients::SetUp();
    }
    testing::ForkedServerSettings Settings() const override {
        testing::ForkedServerSettings settings;
        // Neither 300 seconds nor the 60 of the strangers' bound can pass during a login that must
        // finish within one, so room for the good client has to come from evicting strangers.
        settings.TimeoutSeconds = 300;
        settings.StrangerBoundMs = 60000;
        return settings;
    }
    // How long a new client takes from its connection to its login's answer
    // (-1 when it did not get there), one try.
    double LoginWait(int32_t Port, const std::string& User, const std::string& Password, bool Encrypted) {
        const auto start = Clock::now();
        try {
            RawClient good(client, Port);
            if (good.Connect(kWireEngineVersion, Encrypted) != 0 || good.Login(User, Password) != 0)
                return -1;
            const double wait = std::chrono::duration<double>(Clock::now() - start).count();
            return good.Result(REQUEST_GETSERVERNAME) == 0 ? wait : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
    // Opens Count connections from the addresses in turn; refused ones are
    // left out.
    std::vector<std::unique_ptr<RawClient>> Crowd(int32_t Port, int Count,
                                                  const std::vector<std::string>& From) {
        std::vector<std::unique_ptr<RawClient>> crowd;
        for (int i = 0; i < Count; ++i) {
            try {
                auto c = std::make_unique<RawClient>(client, Port, "quorumplank", From[i % From.size()]);
                if (c->Socket) crowd.push_back(std::move(c));
            } catch (const std::exception&) {
            }
        }
        return crowd;
    }
};

TEST_F(StrangerCrowds, NeverKeepAGoodClientFromItsLoginForMoreThanASecond) {
    const int silent = testing::RandomCaseCount("VELQOR_SILENT_CONNECTIONS", 1000);
    // 65000 bytes of content stay just under the 64 KiB that a stranger may send, so the server
    // has to take these messages in instead of refusing them by size.
    const std::vector<uint8_t> large = Message(REQUEST_GETSERVERNAME, 65000);
    struct Case {
        const char* what;
        int count;
        std::vector<std::string> from;
        // What each connection of the crowd sends, over and over; none: silent.
        std::function<void(RawClient&)> act;
    };
    const std::vector<Case> cases = {
        {"connections that ping now and then",
         130,
         {"127.0.0.1"},
         [](RawClient& c) { c.Send(REQUEST_PING); }},
        {"silent connections", silent, {"127.0.0.1"}, nullptr},
        {"silent connections from many addresses",
         silent,
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
         nullptr},
        {"connections sending 64 KiB messages",
         200,
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
         [&](RawClient& c) {
             testing::SendRaw(*c.Socket, large);
             c.Receive(50);
         }},
    };
    // The crowd is opened first and the login is timed while it is still sending. Both memory
    // readings are taken within the round, so each case is measured against its own start.
    for (const Case& crowdCase : cases) {
        SCOPED_TRACE(crowdCase.what);
        const long before = forked->ResidentKiB();
        auto crowd = Crowd(forked->Port(), crowdCase.count, crowdCase.from);
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        if (crowdCase.act) {
            for (size_t part = 0; part < 4; ++part) {
                busy.emplace_back([&, part] {
                    while (!stop) {
                        // Steps of four give each connection to exactly one thread, so no client
                        // is used by two at once. With 130 connections, thread 0 takes 0, 4, up to
                        // 128 and thread 3 takes 3, 7, up to 127. Clients whose connection was
                        // evicted throw and are passed over.
                        for (size_t i = part; i < crowd.size() && !stop; i += 4) {
                            try {
                                crowdCase.act(*crowd[i]);
                            } catch (const std::exception&) {
                            }
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const double wait = LoginWait(forked->Port(), "ana", "senha", false);
        const long during = forked->ResidentKiB();
        // The threads use the connections in crowd through references, so they must be stopped and
        // joined before it is cleared.
        stop = true;
        for (std::thread& t : busy)
            t.join();
        std::printf(
            "[ figures  ] %s: %zu held by the crowd, good client's login in %.3f s, server RSS %ld -> "
            "%ld KiB\n",
            crowdCase.what, crowd.size(), wait, before, during);
        EXPECT_GE(wait, 0) << "the good client was not served";
        EXPECT_LT(wait, 1.0);
        EXPECT_LT(during - before, 192L * 1024);
        crowd.clear();
    }
    EXPECT_TRUE(forked->Alive());
}

TEST_F(StrangerCrowds, NeverKeepTheAdministratorFromItsPort) {
    auto crowd = Crowd(forked->AdminPort(), 20, {"127.0.0.1"});
    // Some speak now and then, the others stay silent.
    for (size_t i = 0; i < crowd.size(); i += 2)
        crowd[i]->Send(REQUEST_PING);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double wait = LoginWait(forked->AdminPort(), "root", "raiz", true);
    std::printf("[ figures  ] administrator past 20 strangers: login in %.3f s\n", wait);
    EXPECT_GE(wait, 0) << "the administrator was not served";
    EXPECT_LT(wait, 1.0);
    EXPECT_TRUE(forked->Alive());
}

// --- Memory that messages in flight hold ---

class MessageMemory : public HostileClients {
  protected:
    static constexpr int64_t kBudget = 32LL * 1024 * 1024;
    testing::ForkedServerSettings Settings() const override {
        testing::ForkedServerSettings settings;
        settings.TimeoutSeconds = 30;
        settings.MaxConnections = 100;
        settings.MessageBudgetBytes = kBudget;
        return settings;
    }
    // Uses EXPECT instead of ASSERT because a fatal assertion returns without a value, which a
    // function that returns one does not allow. Members are logged in, since strangers may not
    // send messages this large.
    std::unique_ptr<RawClient> Member() {
        auto member = NewClient();
        EXPECT_EQ(member->Connect(), 0);
        EXPECT_EQ(member->Login("ana", "senha"), 0);
        return member;
    }
    // The first Sent bytes of a message that announces Total bytes.
    std::vector<uint8_t> Announcing(int32_t Total, size_t Sent) {
        std::vector<uint8_t> bytes = Message(REQUEST_GETSERVERNAME, 8);
        PutLE(bytes.data() + 16, Total);
        PutLE(bytes.data() + 23, Total - int32_t(kWireHeaderSize));
        bytes.resize(Sent, 0);
        return bytes;
    }
};

TEST_F(MessageMemory, GrowsAsTheBytesArriveAndStaysWithinTheServersBudget) {
    const int announcers = testing::RandomCaseCount("VELQOR_ANNOUNCERS", 8);
    const long before = forked->ResidentKiB();
    {
        SCOPED_TRACE("headers that announce 256 MiB and send 100 KiB");
        std::vector<std::unique_ptr<RawClient>> members;
        for (int i = 0; i < announcers; ++i) {
            members.push_back(Member());
            // With the default 8 members the headers announce 2 GiB in all while only 800 KiB are
            // sent. A server that allocated at the announced size would use up its budget with the
            // first one; the limit of 64 MiB checks that memory follows the bytes received.
            testing::SendRaw(*members.back()->Socket, Announcing(kWireDefaultLimit, 100 * 1024));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long during = forked->ResidentKiB();
        std::printf("[ figures  ] %d announcing 256 MiB: server RSS %ld -> %ld KiB\n", announcers, before,
                    during);
        EXPECT_LT(during - before, 64L * 1024);
        EXPECT_TRUE(GoodClientServed(1000));
    }
    {
        SCOPED_TRACE("four 24 MiB parts of 64 MiB messages against a 32 MiB budget");
        std::vector<std::unique_ptr<RawClient>> members;
        for (int i = 0; i < 4; ++i)
            members.push_back(Member());
        std::vector<std::thread> senders;
        for (auto& member : members)
            senders.emplace_back([&, m = member.get()] {
                testing::SendRaw(*m->Socket, Announcing(64 * 1024 * 1024, 24 * 1024 * 1024));
            });
        // Each sender ends once the server has read its part or closed it.
        for (std::thread& t : senders)
            t.join();
        const long during = forked->ResidentKiB();
        std::printf("[ figures  ] 4 x 24 MiB in flight: server RSS %ld -> %ld KiB\n", before, during);
        int closed = 0;
        for (auto& member : members)
            closed += ClosedBy(*member, 500) ? 1 : 0;
        // 24 MiB takes a buffer of 32 MiB: the budget has room for one at
        // most. Buffers grow side by side as their bytes arrive, so four at
        // 8 MiB each can fill it between them and all be refused.
        EXPECT_GE(closed, 3);
        // Generous: freed buffers may linger in the allocator's keeping;
        // four buffers made at the announced size would take 256 MiB.
        EXPECT_LT(during - before, 224L * 1024);
        EXPECT_TRUE(GoodClientServed(1000));
    }
    EXPECT_TRUE(forked->Alive());
}

// A zlib stream of Size zero bytes, made piece by piece.
std::vector<uint8_t> ZeroBomb(size_t Size) {
    z_stream zs{};
    deflateInit(&zs, Z_BEST_SPEED);
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(Size / 512 + 4096);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // The same 1 MiB block of zeros is fed in on every pass, so the uncompressed data is never
    // held whole on this side. The pass whose block reaches Size is made with Z_FINISH; a Size
    // that is no multiple of 1 MiB is rounded up to one.
    for (size_t done = 0; done < Size; done += zeros.size()) {
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(zeros.size());
        deflate(&zs, done + zeros.size() >= Size ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

TEST_F(MessageMemory, ACompressedBombStopsInflatingAtTheLimit) {
    const std::vector<uint8_t> stream = ZeroBomb(size_t(1) << 30);
    // The frame is put together by hand, because EndPack would need the uncompressed body in
    // memory. Room for the header comes first, then the stream, then zeros up to a multiple of 8.
    std::vector<uint8_t> bomb(kWireHeaderSize, 0);
    bomb.insert(bomb.end(), stream.begin(), stream.end());
    bomb.resize((bomb.size() + 7) / 8 * 8, 0);
    const std::vector<uint8_t> head = Message(REQUEST_GETSERVERNAME, 8);
    // The first 16 bytes come from a genuine frame, so the signature is accepted and the fields
    // after it are filled in here.
    std::copy(head.begin(), head.begin() + 16, bomb.begin());
    PutLE(bomb.data() + 16, int32_t(bomb.size()));
    bomb[20] = 1;
    PutLE(bomb.data() + 21, uint16_t(REQUEST_GETSERVERNAME));
    // The body size is that of the stream without its padding, while the total at 16 includes it.
    // With the header in order, what has to stop the message is the limit on inflating.
    PutLE(bomb.data() + 23, int32_t(stream.size()));
    // The peak is read instead of the current size, because a buffer allocated and freed during
    // inflating would no longer show once the reply is back.
    const long before = forked->PeakResidentKiB();
    for (int i = 0; i < 2; ++i) {
        auto member = Member();
        testing::SendRaw(*member->Socket, bomb);
        auto reply = member->Receive(5000);
        // Either no reply or an error code is accepted; a reply with code 0 would mean that the
        // server took the message.
        EXPECT_TRUE(!reply || reply->Code != 0) << "refused";
    }
    const long peak = forked->PeakResidentKiB();
    std::printf("[ figures  ] two 1 GiB bombs: server peak RSS %ld -> %ld KiB\n", before, peak);
    // Each would take 384 MiB on its way to the 256 MiB limit.
    EXPECT_LT(peak - before, 200L * 1024);
    EXPECT_TRUE(GoodClientServed(1000));
    EXPECT_TRUE(forked->Alive());
}

} // namespace
} // namespace velqor
