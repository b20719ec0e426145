#pragma once
// Keys and certificates made at test time: a self-signed certificate for
// 127.0.0.1 that a loopback https server presents and a client trusts
// through its CA file, and Ed25519 key pairs for signing test archives.
// Nothing here is ever built into the application.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
    // Writes the certificate as a PEM file (the client's CA file).
    std::filesystem::path writeCertificate(const std::filesystem::path& folder) const;
};

// A fresh P-256 key and a certificate for 127.0.0.1, valid for a day.
TlsIdentity makeSelfSignedIdentity();

struct Ed25519KeyPair {
    std::string publicKey;   // 32 bytes
    std::string privateKey;  // 32 bytes

    static Ed25519KeyPair generate();
    std::string sign(std::string_view message) const;  // 64 bytes
};

std::string base64(std::string_view bytes);

}  // namespace testsupport
