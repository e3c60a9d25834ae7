#pragma once

#include <string>

class TSampleServer;

// Serves one accepted connection (a blocking socket, owned by the caller)
// until the client closes it, asks for it to be closed, stays idle too long,
// or a stream sent on it ends. HTTP/1.1 keep-alive: the client's polls come
// one after another on one connection.
void ServeConnection(int fd, const std::string& client, const std::string& local,
                     TSampleServer& server);
