/*
 * Derives a recording id from the contents of its files by hashing them with SHA-256 through
 * OpenSSL's EVP digest interface, and recognises such ids by their "local:" prefix.
 * `computeWorkspaceId` first chooses the parts that take part, then feeds each one as a
 * kind-and-size line followed by its bytes, and finally writes the digest as hex after the prefix.
 */
#include "core/library/workspace_id.h"

#include <memory>

#include <openssl/evp.h>

namespace velmor::library {

std::optional<std::string> computeWorkspaceId(const comtrade::RecordingFileSet& files) {
    std::vector<std::pair<std::string_view, const comtrade::NamedBytes*>> parts;
    // A combined cff file excludes the separate files completely, even when they are present too.
    if (files.cff) {
        parts.emplace_back("cff", &*files.cff);
    } else {
        if (files.cfg) parts.emplace_back("cfg", &*files.cfg);
        if (files.dat) parts.emplace_back("dat", &*files.dat);
        if (files.hdr) parts.emplace_back("hdr", &*files.hdr);
        if (files.inf) parts.emplace_back("inf", &*files.inf);
    }
    // No file at all gives no id rather than the hash of empty input.
    if (parts.empty()) return std::nullopt;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    for (const auto& [kind, file] : parts) {
        // The size line fixes each part's boundary. Moving bytes from one part to the next changes
        // a size and therefore the digest.
        const std::string line =
            std::string(kind) + ":" + std::to_string(file->bytes.size()) + "\n";
        if (EVP_DigestUpdate(ctx.get(), line.data(), line.size()) != 1 ||
            EVP_DigestUpdate(ctx.get(), file->bytes.data(), file->bytes.size()) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
    static const char HEX[] = "0123456789abcdef";
    std::string id(LOCAL_WORKSPACE_PREFIX);
    // Two hex digits per byte, high nibble first. SHA-256 gives 32 bytes, so the id has 64
    // characters after the prefix.
    for (unsigned int i = 0; i < length; ++i) {
        id += HEX[digest[i] >> 4];
        id += HEX[digest[i] & 15];
    }
    return id;
}

bool isLocalWorkspaceId(std::string_view text) {
    // `substr` clamps to the text's length, so text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, LOCAL_WORKSPACE_PREFIX.size()) == LOCAL_WORKSPACE_PREFIX;
}

}  // namespace velmor::library
