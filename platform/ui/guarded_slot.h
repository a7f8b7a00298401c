#pragma once
// Every view's slots run their handler through Guarded: an exception that
// leaves a handler would otherwise reach Qt's event loop and end the
// program. Guarded catches it and shows its message through the process's
// message dialog (OK, error type), the handler's work up to the throw
// standing as it is; a silent EAbort is shown nowhere. Exception texts are the engine's single-byte
// Windows-1252 text.
//
//   connect(Button, &QPushButton::clicked, this, Guarded([this] { Save(); }));

#include "platform/ui/ansi_text.h"

#include <QString>

#include <exception>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velqor {

// Shows the exception being handled; call it inside a catch block.
void ShowCurrentException();

namespace guarded_detail {

// Calls Handler with as many of the leading Arguments as it takes, as Qt
// does for a slot that takes fewer than its signal gives.
template <class THandler, class TArguments, size_t... Index>
void CallLeading(THandler& Handler, TArguments& Arguments, std::index_sequence<Index...>) {
    constexpr size_t Count = sizeof...(Index);
    if constexpr (std::is_invocable_v<THandler&, decltype(std::get<Index>(Arguments))...>)
        Handler(std::get<Index>(Arguments)...);
    else if constexpr (Count > 0)
        CallLeading(Handler, Arguments, std::make_index_sequence<Count - 1>());
    else
        static_assert(Count > 0, "the handler takes none of the signal's arguments");
}

} // namespace guarded_detail

template <class THandler> auto Guarded(THandler Handler) {
    return [Handler = std::move(Handler)](auto&&... Arguments) mutable {
        try {
            auto Tuple = std::forward_as_tuple(std::forward<decltype(Arguments)>(Arguments)...);
            guarded_detail::CallLeading(Handler, Tuple, std::make_index_sequence<sizeof...(Arguments)>());
        } catch (...) {
            ShowCurrentException();
        }
    };
}

} // namespace velqor
