// Wiping secrets from memory once they are no longer needed: the text's whole
// buffer is overwritten in a way the compiler may not leave out.
#pragma once

#include <string>

namespace platform {

// Overwrites the whole buffer of `s` (its capacity) and empties it.
void WipeSecret(std::string& s);

// Takes the values of the "-password=" arguments out of the copy of the
// command line that CommandLine() hands out (HideSecretArguments made it):
// those words are wiped and dropped. Called once the options have read them.
void ForgetSecretArguments();

}  // namespace platform
