// What the library said through the host's message functions.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> &hostMessages();
