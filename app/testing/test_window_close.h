#pragma once
// Test support: asks a top-level window of an X display to close, as a
// window manager's close box does (a WM_DELETE_WINDOW message), so that the
// program ends through its own closing.

#include "app/testing/test_xvfb.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace quelmaro::testing {

inline xcb_atom_t InternAtom(xcb_connection_t* Connection, const char* Name) {
    xcb_intern_atom_reply_t* Reply =
        xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, std::strlen(Name), Name), nullptr);
    const xcb_atom_t Atom = Reply ? Reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(Reply);
    return Atom;
}

// Answers whether the request was sent.
inline bool AskWindowToClose(const std::string& Display, uint32_t Window) {
    xcb_connection_t* Connection = xcb_connect(Display.c_str(), nullptr);
    if (xcb_connection_has_error(Connection)) {
        xcb_disconnect(Connection);
        return false;
    }
    xcb_client_message_event_t Event{};
    Event.response_type = XCB_CLIENT_MESSAGE;
    Event.format = 32;
    Event.window = Window;
    Event.type = InternAtom(Connection, "WM_PROTOCOLS");
    Event.data.data32[0] = InternAtom(Connection, "WM_DELETE_WINDOW");
    Event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Connection, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&Event));
    const bool Sent = xcb_flush(Connection) > 0;
    xcb_disconnect(Connection);
    return Sent;
}

// Asks the visible window named by Pattern to close until none shows, up
// to Seconds; answers whether none shows then. A request that reaches a
// window while it still settles is lost on a loaded machine, and a user
// would click again.
inline bool CloseUntilGone(const std::string& Display, const std::string& Pattern, int Seconds) {
    for (int Half = 0; Half < Seconds * 2; ++Half) {
        const std::string Window = WaitForWindow(Display, Pattern, 0);
        if (Window.empty()) return true;
        AskWindowToClose(Display, static_cast<uint32_t>(std::stoul(Window)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return WaitForWindow(Display, Pattern, 0).empty();
}

} // namespace quelmaro::testing
