/*
 * Runs openssl to make a CA and four server certificates, three signed by that CA and one by its
 * own key. Get() creates the folder first and then calls Make(), which fills in the paths and
 * combines the results of the runs into `ok`. Callers check `ok` before using a path, since a
 * failed step skips those after it and leaves their paths empty.
 */
#include "tests/support/http/TestCertificates.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/http/ChildProcess.h"

namespace TestSupport {

namespace {

std::vector<std::string> NewKeyArgs(const std::string& key, const std::string& cert,
                                    const std::string& subject) {
  // -nodes leaves the private key unencrypted, so openssl asks for no passphrase and a server can
  // load the file by its path alone.
  return {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", subject};
}

bool MakeLeaf(const std::string& folder, const std::string& name, const std::string& altNames,
              const std::string& ca, const std::string& caKey, std::string& cert,
              std::string& key) {
  cert = folder + "/" + name + ".pem";
  key = folder + "/" + name + ".key";
  auto args = NewKeyArgs(key, cert, "/CN=" + name);
  // Without -CA, `req -x509` signs with the new key itself, so passing an empty `ca` is how Make()
  // gets the self-signed leaf.
  if (!ca.empty()) args.insert(args.end(), {"-CA", ca, "-CAkey", caKey});
  args.insert(args.end(), {"-addext", "subjectAltName=" + altNames, "-addext",
                           "basicConstraints=critical,CA:FALSE"});
  return RunProgram(args, folder + "/openssl.log") == 0;
}

// A leaf of the CA whose validity ended a day before it was made.
bool MakeExpired(const std::string& folder, const std::string& ca, const std::string& caKey,
                 std::string& cert, std::string& key) {
  cert = folder + "/expired.pem";
  key = folder + "/expired.key";
  const std::string request = folder + "/expired.csr", extensions = folder + "/expired.ext";
  FILE* file = fopen(extensions.c_str(), "w");
  if (!file) return false;
  fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=critical,CA:FALSE\n", file);
  fclose(file);
  const std::string log = folder + "/openssl.log";
  // Takes two runs: a request with a fresh key, then its signing by the CA with -days -1, which
  // puts the end of validity a day back. The second run takes the extensions from the file, as the
  // request carries none.
  return RunProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", request, "-subj",
                     "/CN=expired"},
                    log) == 0 &&
         RunProgram({"openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey,
                     "-days", "-1", "-extfile", extensions, "-out", cert},
                    log) == 0;
}

TestCertificates Make(const std::string& folder) {
  TestCertificates c;
  c.caFile = folder + "/ca.pem";
  const std::string caKey = folder + "/ca.key";
  auto caArgs = NewKeyArgs(caKey, c.caFile, "/CN=Telvar Test CA");
  caArgs.insert(caArgs.end(), {"-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  // The CA has to come first, because the later steps sign with its file and key.
  c.ok = RunProgram(caArgs, folder + "/openssl.log") == 0 &&
         MakeLeaf(folder, "server", "IP:127.0.0.1,DNS:localhost", c.caFile, caKey,
                  c.serverCert, c.serverKey) &&
         MakeLeaf(folder, "wronghost", "DNS:wrong-host.invalid", c.caFile, caKey,
                  c.wrongHostCert, c.wrongHostKey) &&
         MakeLeaf(folder, "selfsigned", "IP:127.0.0.1,DNS:localhost", "", "", c.selfSignedCert,
                  c.selfSignedKey) &&
         MakeExpired(folder, c.caFile, caKey, c.expiredCert, c.expiredKey);
  return c;
}

// Kept outside TMPDIR, which tests move into folders they remove again.
struct CertificateFolder {
  std::string path;
  CertificateFolder() {
    std::string pattern = "/tmp/telvar-test-certs-XXXXXX";
    // mkdtemp writes the final name into `pattern` itself; on failure `path` stays empty, which
    // Get() and the destructor check.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~CertificateFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const TestCertificates& TestCertificates::Get() {
  // Constructed before `certificates`, so the folder exists when Make() writes into it.
  static CertificateFolder folder;
  static const TestCertificates certificates =
      folder.path.empty() ? TestCertificates{} : Make(folder.path);
  return certificates;
}

}  // namespace TestSupport
