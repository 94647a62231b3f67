/*
 * Whole-file reading and crash-safe file replacement. ReadFileBytes sizes a vector from the stream
 * length and fills it with one read. WriteFileAtomic writes to a uniquely named hidden file beside
 * the target, syncs it and renames it over the target. On every failure path it removes the
 * temporary file before throwing EcvError with the system's reason.
 */
#include "util/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

#include "util/cvError.h"

namespace corvena {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) throw EcvError("Cannot open file \"" + aPath.string() + "\": " + std::strerror(errno));
    // The size comes from seeking to the end; a negative tellg means the stream could not report a
    // position.
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) throw EcvError("Cannot read file \"" + aPath.string() + "\"");
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw EcvError("Cannot read file \"" + aPath.string() + "\"");
    return bytes;
}

void WriteFileAtomic(const std::filesystem::path& aPath, std::span<const uint8_t> aBytes, unsigned aMode) {
    std::filesystem::path dir = aPath.parent_path();
    // A bare file name has an empty parent; "." keeps the temporary file in the current folder, on
    // the same file system as the target, so the rename replaces it in one step.
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + aPath.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkstemp replaces the XXXXXX in this writable copy with a unique suffix and opens the file
    // exclusively.
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw EcvError("Cannot create file \"" + aPath.string() + "\": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        // errno is saved first because close and unlink may overwrite it.
        int e = errno;
        ::close(fd);
        ::unlink(name.data());
        throw EcvError(std::string("Cannot ") + what + " file \"" + aPath.string() + "\": " + std::strerror(e));
    };
    // mkstemp creates the file readable only by its owner; fchmod applies the requested mode.
    if (::fchmod(fd, aMode) != 0) fail("create");
    std::size_t done = 0;
    while (done < aBytes.size()) {
        ssize_t n = ::write(fd, aBytes.data() + done, aBytes.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; a short write just advances done and
            // loops for the rest.
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename makes it visible under the target name.
    if (::fsync(fd) != 0) fail("write");
    // Handled here rather than through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(name.data());
        throw EcvError("Cannot write file \"" + aPath.string() + "\": " + std::strerror(e));
    }
    if (::rename(name.data(), aPath.c_str()) != 0) {
        int e = errno;
        ::unlink(name.data());
        throw EcvError("Cannot write file \"" + aPath.string() + "\": " + std::strerror(e));
    }
}

void WriteFileAtomic(const std::filesystem::path& aPath, const std::string& aText, unsigned aMode) {
    WriteFileAtomic(aPath, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(aText.data()), aText.size()), aMode);
}

} // namespace corvena
