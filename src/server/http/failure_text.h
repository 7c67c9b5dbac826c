#pragma once
// A failed exchange in Kelvo's words, for the person who asked for it; the HTTP layer's own text
// (the transfer library's) is for the log alone.
#include <string>
#include <string_view>

#include "server/http/client.h"

namespace kelvo::server::http {

// What went wrong, as a clause without its full stop: `server` names the far side as the clause
// begins ("The update server", "the server"), `item` what was asked for ("The update", "the
// file"). A cancelled exchange reads as one whose server could not be reached.
std::string failure_text(const Error& error, std::string_view server, std::string_view item);

}  // namespace kelvo::server::http
