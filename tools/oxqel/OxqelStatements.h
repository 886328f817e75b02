#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cuts a script in the library's neutral dialect into its statements at the semicolons
// that stand outside literals ('...', "...", `...`, the "]]...[[" and "]]]...[[[" markers),
// bracketed names, comments and trigger bodies. Statements that hold only blanks and
// comments are left out; the semicolons are not kept.
std::vector<std::wstring> oxqelSplitStatements(std::wstring_view script);
