#pragma once

#include <string>

#include "platform/ado/OxFileStoreAccess.h"

class OxJetDatabase;

// The file provider's writer of Access files, on platform/jet's writer. That writer makes
// whole new files, so an existing file is written anew from what the provider models of
// it: tables with their columns, indexes, properties and rows, links and relationships. A
// file that holds more (saved queries, forms, reports, macros, modules, the tables Access
// keeps for its own use, columns the reader does not decode) or is of a version the writer
// does not make would lose it; such a file is refused before any change.
namespace OxFileAccessWriter {
// Why the file cannot be written anew; empty when it can.
std::wstring refusal(const OxJetDatabase& file);

// Writes the image to the target, which is replaced only when the new file is complete;
// throws OxAdoProviderError.
void write(const std::wstring& target, const OxAccessFileImage& image);
}  // namespace OxFileAccessWriter
