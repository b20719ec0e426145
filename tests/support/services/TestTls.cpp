/*
 * Creates throwaway credentials through OpenSSL and returns them as plain strings, so callers
 * handle no OpenSSL types. The TLS part generates a key, builds a certificate around it, signs it
 * with that same key and then serialises both to PEM through memory BIOs. The Ed25519 part keeps
 * raw key bytes in the pair and rebuilds an OpenSSL key from them for each signature. Every
 * OpenSSL object is created and freed within one function.
 */
#include "support/services/TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// The BIO keeps ownership of the buffer that data points into, so the bytes are copied out here,
// before the caller frees the BIO. The length comes from the BIO because the buffer carries no
// terminating zero.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(size));
}

}  // namespace

std::filesystem::path TlsIdentity::writeCertificate(const std::filesystem::path& folder) const {
    const auto file = folder / "loopback-ca.pem";
    std::ofstream(file, std::ios::binary) << certificatePem;
    return file;
}

TlsIdentity makeSelfSignedIdentity() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw std::runtime_error("no test key");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are seconds from now. Starting a minute in the past keeps the certificate valid for
    // a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject must be the same name for the certificate to count as self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address against the subject alternative name, and CA:TRUE lets the
    // certificate act as its own trust anchor.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // Position -1 appends. The certificate takes a copy, so the extension is still ours to
        // free.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The signature covers all the fields set above, so signing has to come last.
    X509_sign(cert, key, EVP_sha256());

    TlsIdentity identity;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    identity.certificatePem = bioText(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    // With no cipher and no passphrase the key is written as unencrypted PEM.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    identity.privateKeyPem = bioText(bio);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

Ed25519KeyPair Ed25519KeyPair::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw std::runtime_error("no test key");
    Ed25519KeyPair pair;
    pair.publicKey.resize(32);
    pair.privateKey.resize(32);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pair.publicKey.data()), &length);
    // The call uses length both as buffer size and as result, so it is set again before the second
    // key is read.
    length = 32;
    EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(pair.privateKey.data()), &length);
    EVP_PKEY_free(key);
    return pair;
}

std::string Ed25519KeyPair::sign(std::string_view message) const {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(privateKey.data()), 32);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    size_t length = 64;
    // Ed25519 does its own hashing, so no digest is named, and the message has to be signed in one
    // call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

std::string base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus the zero that EVP_EncodeBlock
    // appends. Five bytes need 4 * 2 + 1 = 9; the returned count is 8 and leaves the zero out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  int(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), size_t(n));
}

}  // namespace testsupport
