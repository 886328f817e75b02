#pragma once

#include <string>

#include "platform/ado/OxFileStoreAccess.h"

// The file provider's writer of Access files. An existing file is changed through
// platform/jet's whole-file rewrite, which carries over what the provider does not model
// (saved queries, the application's tables and documents, properties, the password, tables
// left unchanged exactly as stored); a file holding what the rewrite cannot carry (forms,
// reports, macros, modules, columns the reader does not decode, other versions) is refused
// before any change. New or changed views are written as the catalog's query rows (a shape
// those rows cannot keep was refused when the view was made). A new file is made whole by
// platform/jet's writer.
namespace OxFileAccessWriter {
// Why the file at the path cannot be changed; empty when it can.
std::wstring refusal(const std::wstring& path);

// Writes the image to the target, which is replaced only when the new file is complete;
// throws OxAdoProviderError.
void write(const std::wstring& target, const OxAccessFileImage& image);
}  // namespace OxFileAccessWriter
