// Kept-alive HTTP clients shared by the transfers of every file: a segment
// request takes a client, uses it and gives it back, so consecutive requests
// to the same host, of one file or of the next, go over a connection that
// stands already instead of a new one each.
//
// A client given back keeps its connection and the options set last; the
// taker sets every option its request needs. A client whose request failed
// is not given back (its connection may be broken mid-reply): dropping it
// closes the connection.
//
// Threading: Take and Give from any thread; a client is used by its taker
// alone until given back.
#pragma once

#include <memory>

class TIdHTTPEx;

namespace transferpool {

// A free client of the pool, or a new one.
std::unique_ptr<TIdHTTPEx> Take();
// Back into the pool (null: nothing). The callbacks of the last request
// (which may point into the taker's frame) are cleared first; beyond the
// pool's size the client is closed.
void Give(std::unique_ptr<TIdHTTPEx> http);
// Closes the free clients (tests, the end of the program).
void Clear();

}  // namespace transferpool
