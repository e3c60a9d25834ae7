#pragma once

#include <filesystem>
#include <string>

// Writes a state file of `entries` recordings (resume positions and watched
// marks) into `folder`, under the name the client looks for beside its
// settings file. The rows of `listBody` (a File list reply, its top folder)
// on `server` ("host:port") come first, so that the rows shown find their
// marks; recordings of other folders make up the rest. About a quarter are
// watched, the others kept partway. The same file every time.
void WriteStateFileWith(const std::filesystem::path& folder, const std::string& server,
                        const std::string& listBody, int entries);
