#pragma once
// Starting the user's browser on a page.
#include <string>
#include <vector>

namespace vel::shell {

// The command that opens `url`: the first program in $BROWSER (a list
// separated by ':'), else xdg-open, with the URL as its one argument.
std::vector<std::string> BrowserCommand(const std::string& url);

// Starts BrowserCommand(url) as a new process: the URL is one argument and
// never passes through a shell; the process inherits no descriptors beyond
// the standard ones and is not waited for. False when it could not start
// (no such program) or the URL is empty or holds a control character.
bool OpenUrl(const std::string& url);

}  // namespace vel::shell
