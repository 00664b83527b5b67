// A throwaway certificate authority and server certificates for the stand-in service over HTTPS,
// made once per test process in a temporary folder (removed at exit).
//
//   const auto &ca = standin::TestAuthority::instance();
//   service.useTls(ca.server());
//   standin::TestAuthority::trust(); // the client under test trusts ca.caFile()
#pragma once

#include <string>

namespace standin {

struct TlsFiles {
    std::string cert; // PEM certificate
    std::string key;  // PEM private key
};

class TestAuthority {
public:
    static const TestAuthority &instance();

    /// Makes the client under test trust the test authority: sets NEMBRIK_CA_CERTIFICATES.
    static void trust();

    std::string caFile() const { return folder_ + "/ca.pem"; }
    /// For 127.0.0.1 and localhost, issued by the test authority.
    TlsFiles server() const { return files("server"); }
    /// For 127.0.0.1 and localhost, issued by another authority.
    TlsFiles otherAuthority() const { return files("other-ca"); }
    /// For 127.0.0.1 and localhost, issued by the test authority, expired yesterday.
    TlsFiles expired() const { return files("expired"); }
    /// For "other.invalid" only, issued by the test authority.
    TlsFiles otherHost() const { return files("other-host"); }

    TestAuthority(const TestAuthority &) = delete;
    TestAuthority &operator=(const TestAuthority &) = delete;

private:
    TestAuthority();
    ~TestAuthority();
    TlsFiles files(const std::string &name) const { return {folder_ + "/" + name + ".pem", folder_ + "/" + name + "-key.pem"}; }

    std::string folder_;
};

} // namespace standin
