#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxFileSchema.h"
#include "platform/ado/OxFileStore.h"
#include "platform/core/OxVariant.h"
#include "platform/jet/OxJetSchema.h"

class OxJetDatabase;

// Everything an Access file holds that this provider models, for writing the file in full:
// the tables with their columns, indexes and rows, the links and the saved queries.
struct OxAccessFileImage {
    struct Table {
        OxFileTable definition;
        bool unchanged = false;     // the file's table as it was read
        std::wstring originalName;  // its name in the file read, empty for a new table
        // Reads the rows one by one, in the table's order; false after the last.
        std::function<bool(std::vector<OxVariant>& row)> rows;
    };
    // The file as read (null for a new file): what the image does not carry (properties,
    // rows of unchanged tables) the writer takes from it.
    std::shared_ptr<const OxJetDatabase> source;
    OxJetFormat format = OxJetFormat::Jet4;  // the file's format (a new file: by its extension)
    std::wstring password;                   // the database password the file keeps
    std::vector<Table> tables;
    std::vector<OxFileTable> links;    // linkSource, linkConnect, linkRemote
    std::vector<OxFileTable> queries;  // kind VIEW or PROCEDURE, definition: the Jet SQL
    // The file's relationships between tables that are still there.
    std::vector<OxJetRelationship> relationships;
};

// Writes an Access file in full from an image, replacing the target only when complete;
// throws OxAdoProviderError when it cannot.
using OxAccessFileWriter =
    std::function<void(const std::wstring& target, const OxAccessFileImage& image)>;

// The store of an Access file (.mdb, .accdb), read by platform/jet: its tables (the rows
// read from the file when a statement needs them), links (followed into the other file or
// through the ODBC provider when used) and saved SELECT queries (as views). Writing goes
// through the Access file writer; a file it cannot carry over whole is refused
// before any change happens.
class OxFileStoreAccess : public OxFileStore {
public:
    OxFileStoreAccess(std::wstring path, Settings settings);
    ~OxFileStoreAccess() override;

    void load(OxFileEngine::Connection& db) override;
    // The rows of a link, read when a statement needs them: from the other Access file, or
    // through the ODBC provider for a connect text that begins "ODBC;".
    std::shared_ptr<OxFileSource> linkSource(const OxFileTable& link) const;
    // Throws unless the password opens the file.
    void checkPassword(const std::wstring& password) const;

    // The writer of Access files: one that takes every image in place of the built-in one
    // (which refuses files it would lose parts of); empty restores the built-in one.
    static void setWriter(OxAccessFileWriter writer);
    static OxAccessFileWriter writer();
    // A new, empty file at the path (the catalog's Create).
    static void createFile(const std::wstring& path);

protected:
    void write(OxFileEngine::Connection& db) override;
    bool hasWriter(std::wstring& why) const override;
    void viewCreated(const OxFileTable& view) override;

private:
    void loadQueries(OxFileSchema& schema);

    std::shared_ptr<OxJetDatabase> m_file;
    std::wstring m_refusal;  // why the built-in writer cannot write the file
};
