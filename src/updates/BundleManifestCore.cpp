#include "BundleManifestCore.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace auralens::manifest {

namespace fs = std::filesystem;

namespace {

const std::string magic = "auralens-code-signature 1";

std::string decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A link stays inside when its text is relative, never climbs above the bundle on its own, and the
// path it finally resolves to (through any other links) is inside the bundle as well.
bool staysInside(const fs::path& link, const fs::path& target, const fs::path& root) {
    if (target.empty() || target.is_absolute()) return false;
    const fs::path relativeLink = link.lexically_relative(root).parent_path();
    const fs::path lexical = (relativeLink / target).lexically_normal();
    if (!lexical.empty() && *lexical.begin() == "..") return false;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(link, error);
    if (error) return false;
    const fs::path inside = resolved.lexically_relative(root);
    return !inside.empty() && *inside.begin() != "..";
}

std::optional<std::string> readSmall(const fs::path& path, long long limit) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || status.type() != fs::file_type::regular) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error || size > static_cast<unsigned long long>(limit)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

std::string encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::variant<std::string, std::string> build(const std::string& bundle, const std::string& identifier,
                                             const std::string& version, const Sha256& sha256) {
    using R = std::variant<std::string, std::string>;
    auto failure = [](std::string text) { return R(std::in_place_index<1>, std::move(text)); };
    std::error_code error;
    const fs::path root = fs::canonical(bundle, error);
    if (error || !fs::is_directory(root)) return failure("not a folder: " + bundle);

    struct Item {
        std::string path;
        std::string line;
    };
    std::vector<Item> items;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const fs::path relative = path.lexically_relative(root);
        if (it.depth() == 0 && relative == folderName) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = encoded(relative.native());
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        switch (status.type()) {
        case fs::file_type::directory:
            items.push_back({name, "dir " + name});
            break;
        case fs::file_type::regular: {
            const auto digest = sha256(path.native());
            if (!digest) return failure("cannot read " + relative.native());
            const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            items.push_back({name, "file " + std::string(executable ? "x " : "- ") + *digest + ' ' + name});
            break;
        }
        case fs::file_type::symlink: {
            const fs::path target = fs::read_symlink(path, error);
            if (error) break;
            if (!staysInside(path, target, root))
                return failure("link leaves the bundle: " + relative.native());
            items.push_back({name, "link " + encoded(target.native()) + ' ' + name});
            break;
        }
        default:
            return failure("neither file, folder nor link: " + relative.native());
        }
    }
    if (error) return failure("cannot list " + bundle + ": " + error.message());

    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    std::string manifest = magic + '\n';
    manifest += "identifier " + encoded(identifier) + '\n';
    manifest += "version " + encoded(version) + '\n';
    for (const auto& item : items)
        manifest += item.line + '\n';
    return R(std::in_place_index<0>, std::move(manifest));
}

std::optional<Header> header(const std::string& manifest) {
    std::istringstream in(manifest);
    std::string first, second, third;
    if (!std::getline(in, first) || !std::getline(in, second) || !std::getline(in, third))
        return std::nullopt;
    if (first != magic || second.rfind("identifier ", 0) != 0 || third.rfind("version ", 0) != 0)
        return std::nullopt;
    return Header{decoded(second.substr(11)), decoded(third.substr(8))};
}

std::optional<std::string> fileDigest(const std::string& manifest, const std::string& relativePath) {
    const std::string suffix = ' ' + encoded(relativePath);
    std::istringstream in(manifest);
    for (std::string line; std::getline(in, line);) {
        // "file x|- DIGEST NAME"
        if (line.rfind("file ", 0) != 0 || line.size() < 7 + 64 + suffix.size()) continue;
        if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        if (line.size() != 7 + 64 + suffix.size()) continue;
        return line.substr(7, 64);
    }
    return std::nullopt;
}

bool matches(const std::string& bundle, const std::string& identifier,
             const std::optional<std::string>& version, const VerifySignature& verify, const Sha256& sha256) {
    const fs::path folder = fs::path(bundle) / folderName;
    const auto manifest = readSmall(folder / manifestName, maximumManifestBytes);
    const auto signatureHex = readSmall(folder / signatureName, 512);
    if (!manifest || !signatureHex) return false;
    std::string hex = *signatureHex;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ' || hex.back() == '\r'))
        hex.pop_back();
    if (hex.size() != 128) return false;
    std::string signature;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        signature += char(std::stoi(pair, nullptr, 16));
    }
    if (!verify(*manifest, signature)) return false;

    const auto named = header(*manifest);
    if (!named || named->identifier != identifier || (version && named->version != *version)) return false;

    // Exactly two items in the signature folder: nothing can hide there.
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink() || !it->is_regular_file()) return false;
        ++count;
    }
    if (error || count != 2) return false;

    const auto actual = build(bundle, named->identifier, named->version, sha256);
    return built(actual) && std::get<0>(actual) == *manifest;
}

} // namespace auralens::manifest
