#include "platform/core/OxFileReplace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
constexpr size_t kBuffer = 1 << 18;
constexpr std::string_view kMarker = ".oxqel-";
constexpr size_t kRandomChars = 6;
constexpr int kMaxLinks = 40;  // as the kernel follows them

// Every new version pending in the process, for abandonAll. The members that abandonAll
// reads (the temporary path and the companions) change only under this mutex.
struct Registry {
    std::mutex mutex;
    std::set<OxFileReplace*> pending;
    bool abandoned = false;
};
Registry& registry() {
    static Registry instance;
    return instance;
}

void unlinkWithCompanions(const std::string& path, const std::vector<std::string>& companions) {
    ::unlink(path.c_str());
    for (const auto& suffix : companions) ::unlink((path + suffix).c_str());
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file the path leads to through its symbolic links (it need not exist yet); false with
// errno set when the links go round.
bool followLinks(std::string& path) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n < 0)
            return true;  // not a link, or not there
        const std::string to(link, static_cast<size_t>(n));
        path = to.front() == '/' ? to : folderOf(path) + to;
    }
    errno = ELOOP;
    return false;
}

std::string randomChars() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> counter{0};
    unsigned char bytes[kRandomChars];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet: a name need only be unlikely to be taken; O_EXCL decides.
        uint64_t v =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter.fetch_add(1) << 40) ^ static_cast<uint64_t>(::getpid());
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
    return out;
}

// ".NAME.oxqel-XXXXXX" beside the file, its name shortened where the file's own name with
// the longest companion suffix would pass the system's limit.
std::string temporaryName(const std::string& file, const std::vector<std::string>& companions) {
    const std::string folder = folderOf(file);
    std::string name = file.substr(folder.size());
    size_t longest = 0;
    for (const auto& c : companions) longest = std::max(longest, c.size());
    const size_t room = NAME_MAX - 1 - kMarker.size() - kRandomChars - longest;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);  // whole UTF-8 characters only
    }
    return folder + "." + name + std::string(kMarker) + randomChars();
}

// rename() that keeps a file already at to; link() where the file system cannot.
int renameKeeping(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

// A rename lasts through a crash only once its folder is synced; where the file system
// cannot sync a folder, the rename stands all the same.
void syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    const OxFileDescriptor dir =
        OxFileDescriptor::open(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (dir.isOpen())
        ::fsync(dir.get());
}
}  // namespace

OxFileReplace::~OxFileReplace() {
    discard();
}

bool OxFileReplace::fail(const wchar_t* what) {
    m_errno = errno ? errno : EIO;
    m_error = oxFormat(L"cannot %s %s: %s", what, m_target, std::strerror(m_errno));
    discard();
    errno = m_errno;
    return false;
}

bool OxFileReplace::create(const std::wstring& target, std::vector<std::string> companions) {
    discard();
    m_target = target;
    m_error.clear();
    m_errno = 0;
    m_written = 0;
    m_replaced = OxText::toUtf8(target);
    if (m_replaced.empty()) {
        errno = ENOENT;
        return fail(L"write");
    }
    if (!followLinks(m_replaced))
        return fail(L"write");
    struct stat old {};
    const bool exists = ::stat(m_replaced.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return fail(L"replace");
    }
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        errno = ECANCELED;
        for (int attempt = 0; !r.abandoned && attempt < 100 && !m_fd.isOpen(); ++attempt) {
            const std::string name = temporaryName(m_replaced, companions);
            // 0666 under the umask: the mode any new file of the user gets.
            m_fd = OxFileDescriptor::open(name, O_RDWR | O_CREAT | O_EXCL, 0666);
            if (m_fd.isOpen()) {
                m_temporary = name;
                m_companions = std::move(companions);
                r.pending.insert(this);
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    if (!m_fd.isOpen())
        return fail(L"create a file beside");
    if (exists) {
        // The replaced file's owner where the system lets us give it; its mode always.
        const int owned = ::fchown(m_fd.get(), old.st_uid, old.st_gid);
        static_cast<void>(owned);
        if (::fchmod(m_fd.get(), old.st_mode & 07777) != 0)
            return fail(L"create a file beside");
    }
    m_buffer.reserve(kBuffer);
    return true;
}

bool OxFileReplace::flush() {
    if (m_buffer.empty())
        return true;
    if (!m_fd.writeAll(m_buffer.data(), m_buffer.size()))
        return fail(L"write");
    m_written += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool OxFileReplace::write(const void* data, size_t size) {
    if (!m_fd.isOpen()) {
        errno = EBADF;
        return m_error.empty() ? fail(L"write") : false;
    }
    if (m_buffer.size() + size > kBuffer && !flush())
        return false;
    if (size >= kBuffer) {
        if (!m_fd.writeAll(data, size))
            return fail(L"write");
        m_written += size;
        return true;
    }
    m_buffer.append(static_cast<const char*>(data), size);
    return true;
}

bool OxFileReplace::writeAt(uint64_t offset, const void* data, size_t size) {
    if (!m_fd.isOpen()) {
        errno = EBADF;
        return m_error.empty() ? fail(L"write") : false;
    }
    if (!flush())
        return false;
    return m_fd.writeAt(offset, data, size) || fail(L"write");
}

bool OxFileReplace::resize(uint64_t size) {
    if (!m_fd.isOpen()) {
        errno = EBADF;
        return m_error.empty() ? fail(L"write") : false;
    }
    if (!flush())
        return false;
    if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
        return fail(L"write");
    m_written = size;
    return true;
}

bool OxFileReplace::moveCompanionsAside(std::vector<std::string>& moved) {
    for (const auto& suffix : m_companions) {
        const std::string from = m_replaced + suffix;
        const std::string aside = m_temporary + suffix;
        ::unlink(aside.c_str());
        if (::rename(from.c_str(), aside.c_str()) == 0)
            moved.push_back(suffix);
        else if (errno != ENOENT && errno != ENAMETOOLONG)  // a name too long is none there
            return false;
    }
    return true;
}

bool OxFileReplace::commit(bool replaceExisting) {
    if (!m_fd.isOpen()) {
        errno = EBADF;
        return m_error.empty() ? fail(L"write") : false;
    }
    if (!flush())
        return false;
    if (::fsync(m_fd.get()) != 0 || !m_fd.close())
        return fail(L"write");
    const wchar_t* failure = nullptr;
    int error = 0;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        std::vector<std::string> moved;
        if (r.abandoned) {
            failure = L"replace";
            error = ECANCELED;
        } else if (!moveCompanionsAside(moved) ||
                   (replaceExisting
                        ? ::rename(m_temporary.c_str(), m_replaced.c_str())
                        : renameKeeping(m_temporary.c_str(), m_replaced.c_str())) != 0) {
            failure = L"replace";
            error = errno;
            // The version in place keeps its journals.
            for (const auto& suffix : moved)
                ::rename((m_temporary + suffix).c_str(), (m_replaced + suffix).c_str());
        } else {
            // The old version's journals moved aside, and any the new one left.
            for (const auto& suffix : m_companions) ::unlink((m_temporary + suffix).c_str());
            r.pending.erase(this);
            m_temporary.clear();
        }
    }
    if (failure) {
        errno = error;
        return fail(failure);
    }
    syncFolderOf(m_replaced);
    m_buffer.clear();
    return true;
}

void OxFileReplace::removeTemporary() noexcept {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (m_temporary.empty())
        return;
    unlinkWithCompanions(m_temporary, m_companions);
    r.pending.erase(this);
    m_temporary.clear();
}

void OxFileReplace::discard() noexcept {
    m_fd.reset();
    removeTemporary();
    m_buffer.clear();
}

void OxFileReplace::abandonAll() {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.abandoned = true;
    for (const OxFileReplace* p : r.pending) unlinkWithCompanions(p->m_temporary, p->m_companions);
}
