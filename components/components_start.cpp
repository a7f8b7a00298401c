#include "components/components_start.h"

#include "components/component_messages.h"
#include "components/velqor_engine.h"
#include "components/velqor_session.h"
#include "platform/data/database_errors.h"

namespace velqor {
namespace {

TComponentsStart* gStart = nullptr;

} // namespace

TComponentsStart::TComponentsStart() {
    if (gStart != nullptr) DatabaseError(SComponentsStarted);
    FEngine = std::make_unique<TVELQOREngine>();
    auto session = std::make_unique<TVELQORSession>(nullptr);
    session->SetSessionName("Default");
    FSession = session.release();
    gStart = this;
}

TComponentsStart::~TComponentsStart() {
    gStart = nullptr;
    // The instance frees the sessions it still lists with the last engine
    // component; the default session goes first, as it came last.
    if (FEngine->Instance().FindSession("") == FSession) delete FSession;
    FEngine.reset();
}

TVELQOREngine* GlobalEngine() {
    return gStart != nullptr ? gStart->Engine() : nullptr;
}

TVELQORSession* GlobalSession() {
    return gStart != nullptr ? gStart->Session() : nullptr;
}

} // namespace velqor
