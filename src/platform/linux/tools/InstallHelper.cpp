// auralens-install-helper: installs a bundle as administrator. Shipped in the bundle's libexec/ and
// linked statically, so that root loads nothing from the bundle but this one file, whose SHA-256 the
// command line run through pkexec has compared with the digest in the signed manifest (checked by the
// unprivileged application beforehand) before running it.
//
//   auralens-install-helper install SOURCE DESTINATION PUBLIC_KEY_HEX IDENTIFIER VERSION
//
// Copies SOURCE into a fresh root-owned folder beside DESTINATION (owned by root, modes normalised:
// no set-user-ID, nothing writable by others), checks that copy's signature there against the public
// key, identifier and version given, and swaps it into DESTINATION atomically. SOURCE is read only
// before the check; what is checked is exactly what is installed.
//
// Exit status: 0 installed; 2 usage; 3 the copy is not validly signed; 4 copying failed (a full disk);
// 5 the swap failed. pkexec itself uses 126 and 127.
#include "platform/linux/DirectorySwap.h"
#include "updates/BundleManifestCore.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace auralens;

namespace {

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "auralens-install-helper: %s\n", message.c_str());
    return status;
}

std::optional<std::string> sha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer, size_t(n));
    }
    ::close(fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

// Copies one regular file, read without following links and only if it still is a regular file.
std::string copyFile(const fs::path& from, const fs::path& to, bool executable) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return std::string("cannot read ") + from.native() + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return "not a regular file: " + from.native();
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (out < 0) {
        ::close(in);
        return std::string("cannot write ") + to.native() + ": " + std::strerror(errno);
    }
    std::string error;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read ") + from.native() + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error =
                    std::string("cannot write ") + to.native() + ": " + std::strerror(w < 0 ? errno : ENOSPC);
                break;
            }
            done += w;
        }
        if (!error.empty()) break;
    }
    ::close(in);
    if (::fchmod(out, executable ? 0755 : 0644) != 0 && error.empty()) error = std::strerror(errno);
    if (::close(out) != 0 && error.empty())
        error = std::string("cannot write ") + to.native() + ": " + std::strerror(errno);
    return error;
}

// Folders, regular files and relative links only; everything owned by root (the copier) with the
// modes a bundle needs and nothing more.
std::string copyTree(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::recursive_directory_iterator it(source, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(source);
        const fs::path to = target / relative;
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        switch (status.type()) {
        case fs::file_type::directory:
            if (::mkdir(to.c_str(), 0755) != 0)
                return std::string("cannot make ") + to.native() + ": " + std::strerror(errno);
            break;
        case fs::file_type::regular: {
            const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            if (std::string failure = copyFile(it->path(), to, executable); !failure.empty()) return failure;
            break;
        }
        case fs::file_type::symlink: {
            const fs::path link = fs::read_symlink(it->path(), error);
            if (error) break;
            if (::symlink(link.c_str(), to.c_str()) != 0)
                return std::string("cannot make ") + to.native() + ": " + std::strerror(errno);
            break;
        }
        default:
            return "neither file, folder nor link: " + relative.native();
        }
    }
    if (error) return "cannot copy " + source.native() + ": " + error.message();
    return {};
}

bool plainAbsolute(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (const auto& part : fs::path(path))
        if (part == ".." || part == ".") return false;
    const std::string name = fs::path(path).filename().native();
    return !name.empty() && name[0] != '.';
}

int install(const std::string& source, const std::string& destination, const std::string& keyHex,
            const std::string& identifier, const std::string& version) {
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLength = 0;
    if (keyHex.size() != 2 * sizeof key ||
        sodium_hex2bin(key, sizeof key, keyHex.c_str(), keyHex.size(), nullptr, &keyLength, nullptr) != 0 ||
        keyLength != sizeof key)
        return fail(2, "the public key must be 64 hexadecimal digits");
    if (!plainAbsolute(source) || !plainAbsolute(destination))
        return fail(2, "SOURCE and DESTINATION must be absolute paths without . or ..");

    ::umask(022);
    const fs::path parent = fs::path(destination).parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return fail(4, "cannot make " + parent.native() + ": " + error.message());

    std::string pattern =
        (parent / ("." + fs::path(destination).filename().native() + "-update-XXXXXX")).native();
    if (!::mkdtemp(pattern.data()))
        return fail(4, "cannot make a folder in " + parent.native() + ": " + std::strerror(errno));
    const std::string staged = pattern;
    const fs::path bundle = fs::path(staged);
    const auto discard = [&] { fs::remove_all(staged, error); };

    if (std::string failure = copyTree(source, bundle); !failure.empty()) {
        discard();
        return fail(4, failure);
    }
    // Everything reaches the disk before the swap makes it the installed copy.
    if (const int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const bool synced = ::syncfs(fd) == 0;
        const int syncError = errno;
        ::close(fd);
        if (!synced) {
            discard();
            return fail(4, std::string("cannot write ") + staged + ": " + std::strerror(syncError));
        }
    }

    const bool valid = manifest::matches(
        staged, identifier, version,
        [&](const std::string& message, const std::string& signature) {
            return signature.size() == crypto_sign_BYTES &&
                   crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                               reinterpret_cast<const unsigned char*>(message.data()),
                                               message.size(), key) == 0;
        },
        sha256);
    if (!valid) {
        discard();
        return fail(3, "the copy of " + source + " is not signed for " + identifier + " " + version);
    }
    if (::chmod(staged.c_str(), 0755) != 0) {
        discard();
        return fail(4, std::string("cannot open up ") + staged + ": " + std::strerror(errno));
    }
    if (std::string failure = swap::replace(staged, destination); !failure.empty()) {
        discard();
        return fail(5, failure);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return fail(4, "libsodium cannot start");
    if (argc == 7 && std::strcmp(argv[1], "install") == 0)
        return install(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::fputs(
        "usage: auralens-install-helper install SOURCE DESTINATION PUBLIC_KEY_HEX IDENTIFIER VERSION\n",
        stderr);
    return 2;
}
