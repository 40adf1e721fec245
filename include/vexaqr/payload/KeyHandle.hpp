// KeyHandle: a shared, immutable reference to one RSA key (public, or private with its public half).
//
// Keys are immutable once made, so handles may be shared between threads freely. The OpenSSL object
// stays inside the library; hosts create keys from PEM text, from key-store look-ups or by generation.
#pragma once

#include <vexaqr/Bytes.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st; // OpenSSL's EVP_PKEY, kept out of the public headers

namespace vexaqr {

class RsaKey;
using KeyHandle = std::shared_ptr<const RsaKey>;

/// A freshly generated key pair.
struct RsaKeyPair {
    KeyHandle privateKey;
    KeyHandle publicKey;
};

class RsaKey final {
public:
    enum class Kind { publicKey, privateKey };

    /// Generates a new pair with public exponent 65537; nothing when `bits` is below 512 or
    /// generation fails.
    static std::optional<RsaKeyPair> generatePair(int bits);

    /// Reads a bare PKCS#1 RSAPublicKey or RSAPrivateKey (DER); nothing when the bytes are not one.
    static KeyHandle fromPkcs1(const Bytes& der, Kind kind);

    /// Reads any of the PEM forms "PUBLIC KEY", "RSA PUBLIC KEY", "PRIVATE KEY" (unencrypted PKCS#8)
    /// and "RSA PRIVATE KEY"; nothing for other text or a key that is not RSA.
    static KeyHandle fromPem(std::string_view pem);

    Kind kind() const { return _kind; }
    bool isPrivate() const { return _kind == Kind::privateKey; }

    /// Modulus length in bytes (128 for a 1024-bit key): the size of a signature or an RSA block.
    int blockSize() const;
    int sizeInBits() const;

    /// The public half as its own handle (the same key again for a public key).
    KeyHandle publicKey() const;

    /// The key's external form: PKCS#1 RSAPublicKey DER for a public key, RSAPrivateKey DER for a
    /// private one. Private bytes are the caller's to wipe (see `cleanse`).
    Bytes externalRepresentation() const;

    /// "-----BEGIN PUBLIC KEY-----" text (X.509 SubjectPublicKeyInfo) of the public half.
    std::string publicKeyPem() const;

    /// "-----BEGIN PRIVATE KEY-----" text (unencrypted PKCS#8); empty for a public key.
    std::string privateKeyPem() const;

    /// Whether both handles hold the same public modulus and exponent.
    bool samePublicKey(const RsaKey& other) const;

private:
    friend class RsaKeyAccess; // the library's units reach the OpenSSL object through it

    struct Release {
        void operator()(evp_pkey_st* pkey) const noexcept;
    };

    RsaKey(evp_pkey_st* pkey, Kind kind) : _pkey(pkey), _kind(kind) {}

    std::unique_ptr<evp_pkey_st, Release> _pkey;
    Kind _kind;
};

/// Overwrites the bytes with zeros in a way the optimiser keeps; for key material in our buffers.
void cleanse(Bytes& bytes);

} // namespace vexaqr
