/*
 * Runs a service binary as a child process for tests and drives it over HTTP. start forks, then
 * polls the file that takes the child's standard output until the port appears; from then on
 * baseUrl and client have an address to use. Helpers that change data or arrange faults turn their
 * arguments into JSON and go through control, with withUser naming the account, while state,
 * content and idTokenKey send a GET themselves. The request log is read from disk instead. A
 * successful start must come before any helper that uses HTTP.
 */
#include "standin/StandinService.h"

#include "TestFiles.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace standin {

namespace fs = std::filesystem;

using TestFiles::readFile;

StandinService::StandinService()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/standin-test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in NUL. An
    // unset or empty TMPDIR gives /tmp/standin-test-XXXXXX. On failure folder_ stays empty, which
    // start reports and the destructor checks.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        folder_ = buf.data();
}

StandinService::~StandinService()
{
    // The process has to be gone first, or it could still write into the folder during removal.
    // The error_code overload below keeps a failed removal from throwing out of the destructor.
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

bool StandinService::start(const std::vector<std::string> &extraArgs)
{
    if (pid_ > 0)
        return true;
    if (folder_.empty()) {
        error_ = "cannot create a temporary folder";
        return false;
    }
    const std::string out = folder_ + "/stdout.txt", err = folder_ + "/stderr.txt";
    if (!isTls() && tlsRequested()) {
        useTls(TestAuthority::instance().server());
        TestAuthority::trust();
    }
    std::vector<std::string> args{STANDIN_SERVICE_BIN, "--port", "0", "--data", folder_ + "/data",
                                  "--log", logFile()};
    if (isTls())
        args.insert(args.end(), {"--tls-cert", tls_.cert, "--tls-key", tls_.key});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    // The pointers lead into the strings of args, so args must not change after this loop. The
    // list is built before fork because in the child of a threaded process only async-signal-safe
    // calls are allowed until exec.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The service ends with the test process even where no process group guards it
        // (TestEnvironment); the check covers a parent that ended before the call.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o >= 0)
            dup2(o, 1);
        if (e >= 0)
            dup2(e, 2);
        // execv returns only when it fails. _exit then ends the child without running the exit
        // handlers or flushing the stdio buffers copied from the test process.
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;

    const std::string prefix = "listening on 127.0.0.1:";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = readFile(out);
        // Only a line that has its newline is parsed. Otherwise a half-written line ending in
        // "401" could be taken for port 401 when 40123 was on its way.
        auto nl = text.find('\n');
        if (nl != std::string::npos) {
            std::string line = text.substr(0, nl);
            if (line.rfind(prefix, 0) != 0) {
                error_ = "unexpected first line: " + line;
                stop();
                return false;
            }
            port_ = std::atoi(line.c_str() + prefix.size());
            return port_ > 0;
        }
        int status = 0;
        // A match means the child has been reaped and its number may be reused, so pid_ is reset
        // to keep stop from signalling a foreign process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the service exited: " + readFile(err);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error_ = "no \"listening on\" line within 10 s";
    stop();
    return false;
}

// Asks with SIGTERM, then polls up to 500 times at 10 ms, about 5 s, before SIGKILL, which cannot
// be caught, so the last wait may block. Does nothing when no process is held. Once the child is
// reaped, pid_ and port_ are cleared and start can run again. error_ is left alone, so start can
// set it before calling this.
void StandinService::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            port_ = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    port_ = 0;
}

bool StandinService::isRunning() const
{
    return pid_ > 0 && kill(pid_, 0) == 0;
}

bool StandinService::tlsRequested()
{
    const char *value = std::getenv("STANDIN_TLS");
    return value && std::string(value) == "1";
}

std::string StandinService::baseUrl() const
{
    return std::string(isTls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::unique_ptr<httplib::Client> StandinService::client() const
{
    auto client = std::make_unique<httplib::Client>(baseUrl());
    // The fixture's own channel to the child it started; some tests give the service a
    // certificate that no client should accept. The client under test never does this.
    client->enable_server_certificate_verification(false);
    return client;
}

StandinService::json StandinService::control(const std::string &op, const json &body)
{
    auto client = this->client();
    // This must outlast the slowest reply. The default of 20000 ms in waitHeld fits into 30 s; a
    // timeoutMs above 30000 could end here as "no reply".
    client->set_read_timeout(30);
    auto res = client->Post(("/standin/" + op).c_str(), body.dump(), "application/json");
    if (!res)
        throw std::runtime_error("standin control " + op + ": no reply");
    if (res->status != 200)
        throw std::runtime_error("standin control " + op + ": HTTP " + std::to_string(res->status) + " " + res->body);
    // An empty body becomes {}, so callers can still index the result. Text that is not JSON
    // throws nlohmann's parse_error, which is not a std::runtime_error.
    return res->body.empty() ? json::object() : json::parse(res->body);
}

StandinService::json StandinService::state()
{
    auto client = this->client();
    auto res = client->Get("/standin/state");
    if (!res || res->status != 200)
        throw std::runtime_error("standin state: no reply");
    return json::parse(res->body);
}

// Works on a copy, so the caller's object stays as it was. {"name": "Docs"} with login "alice"
// becomes {"name": "Docs", "user": "alice"}; an empty login adds no key.
StandinService::json StandinService::withUser(json body, const std::string &login) const
{
    if (!login.empty())
        body["user"] = login;
    return body;
}

StandinService::json StandinService::addUser(const std::string &login, const std::string &password,
                                             const json &extra)
{
    // extra is copied first, so a "login" or "password" in it gives way to the arguments.
    json body = extra;
    body["login"] = login;
    body["password"] = password;
    return control("users", body);
}

int64_t StandinService::rootId(const std::string &login)
{
    // An empty login takes the first user in the list; an empty list ends in the exception below.
    const json st = state();
    for (const auto &u : st["users"])
        if (login.empty() || u["login"] == login)
            return u["rootid"].get<int64_t>();
    throw std::runtime_error("standin: unknown user " + login);
}

void StandinService::setAccount(const json &fields, const std::string &login)
{
    control("account", withUser(fields, login));
}

StandinService::json StandinService::seedTree(const json &tree, int64_t parent, const std::string &login)
{
    json body = {{"tree", tree}};
    // For 0 the key is left out, not sent as 0. addFolder and addFile do the same.
    if (parent)
        body["parent"] = parent;
    return control("tree", withUser(body, login))["ids"];
}

int64_t StandinService::addFolder(const std::string &name, int64_t parent, const std::string &login)
{
    json body = {{"name", name}};
    if (parent)
        body["parent"] = parent;
    // The conversion throws nlohmann's type_error if "id" is missing or not a number.
    return control("folder", withUser(body, login))["id"].get<int64_t>();
}

std::string StandinService::addFile(const std::string &name, const std::string &content, int64_t folder,
                                    const std::string &login)
{
    json body = {{"name", name}, {"content", content}};
    if (folder)
        body["folder"] = folder;
    return control("file", withUser(body, login))["id"].get<std::string>();
}

std::string StandinService::changeFile(const std::string &id, const std::string &content)
{
    return control("change", {{"id", id}, {"content", content}})["etag"].get<std::string>();
}

void StandinService::rename(const std::string &id, const std::string &name)
{
    control("rename", {{"id", id}, {"name", name}});
}

void StandinService::move(const std::string &id, int64_t parent)
{
    // Unlike in addFolder, parent is sent even when it is 0.
    control("move", {{"id", id}, {"parent", parent}});
}

void StandinService::trash(const std::string &id)
{
    control("trash", {{"id", id}});
}

std::string StandinService::content(const std::string &fileId)
{
    auto client = this->client();
    // fileId goes into the query unescaped, which suits ids made of digits.
    auto res = client->Get(("/standin/content?id=" + fileId).c_str());
    if (!res || res->status != 200)
        throw std::runtime_error("standin content: no file " + fileId);
    return res->body;
}

void StandinService::setValidation(const std::string &fileId, const std::string &letter)
{
    control("validation", {{"id", fileId}, {"status", letter}});
}

int StandinService::expireSessions(const std::string &login)
{
    return control("sessions/expire", withUser(json::object(), login))["expired"].get<int>();
}

int StandinService::expireValidationKeys(const std::string &login)
{
    return control("sessions/expire", withUser({{"validationkey", true}}, login))["expired"].get<int>();
}

void StandinService::injectError(const std::string &path, const std::string &action, const std::string &code,
                                 const std::string &method)
{
    // The inject helpers and holdReply share the "fault" operation: "kind" selects the effect,
    // "path" and "action" the request. An empty method is sent as an empty string, not left out.
    control("fault", {{"kind", "error"}, {"path", path}, {"action", action}, {"code", code}, {"method", method}});
}

void StandinService::injectStatus(const std::string &path, const std::string &action, int status,
                                  const std::string &method)
{
    control("fault", {{"kind", "status"}, {"path", path}, {"action", action}, {"status", status}, {"method", method}});
}

void StandinService::injectCut(const std::string &path, const std::string &action, int64_t afterBytes,
                               const std::string &method)
{
    control("fault", {{"kind", "cut"}, {"path", path}, {"action", action}, {"bytes", afterBytes}, {"method", method}});
}

void StandinService::injectShortBody(const std::string &path, const std::string &action, int64_t bytes,
                                     const std::string &method)
{
    control("fault", {{"kind", "short"}, {"path", path}, {"action", action}, {"bytes", bytes}, {"method", method}});
}

void StandinService::injectDelay(const std::string &path, const std::string &action, int64_t ms)
{
    control("fault", {{"kind", "delay"}, {"path", path}, {"action", action}, {"delay_ms", ms}});
}

int64_t StandinService::holdReply(const std::string &path, const std::string &action, const std::string &method)
{
    // waitHeld and releaseHold need this id, so the order is holdReply, the client's request,
    // waitHeld, releaseHold.
    return control("fault", {{"kind", "hold"}, {"path", path}, {"action", action}, {"method", method}})["id"];
}

bool StandinService::waitHeld(int64_t hold, int64_t timeoutMs)
{
    return control("hold/wait", {{"id", hold}, {"timeout_ms", timeoutMs}}).value("reached", false);
}

void StandinService::releaseHold(int64_t hold)
{
    control("hold/release", {{"id", hold}});
}

void StandinService::allowDuplicateNames(bool allow)
{
    control("names", {{"duplicates", allow}});
}

void StandinService::clearFaults()
{
    control("faults/clear");
}

void StandinService::setUpdate(const std::string &version, const std::string &content)
{
    control("update", {{"version", version}, {"content", content}});
}

std::string StandinService::createIdTokenKey()
{
    const std::string path = folder_ + "/idtoken-key.pem";
    // The key size is a variadic argument that OpenSSL reads as size_t; without the cast an int
    // would be passed with the wrong width.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)),
                                                            EVP_PKEY_free);
    // open can create the file with mode 0600, so a new private key file is at no moment readable
    // by other users.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    bool ok = key && out && PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose flushes, so a write error may show only here. It stands left of && to run even when
    // ok is already false. It also closes fd, which needs its own close only if fdopen failed.
    if (out)
        ok = std::fclose(out) == 0 && ok;
    else if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw std::runtime_error("standin: cannot write an id token key");
    return path;
}

StandinService::json StandinService::idTokenKey()
{
    auto client = this->client();
    auto res = client->Get("/standin/oauth/idtoken-key");
    if (!res || res->status != 200)
        throw std::runtime_error("standin: no id token key");
    return json::parse(res->body);
}

int StandinService::rotateTokens(const std::string &login, int64_t graceMs)
{
    json body = json::object();
    // 0 is sent as a real value; only a negative graceMs leaves the key out.
    if (graceMs >= 0)
        body["grace_ms"] = graceMs;
    return control("oauth/rotate", withUser(body, login))["marked"].get<int>();
}

std::string StandinService::requestLog() const
{
    const auto readAll = [this] {
        std::ifstream in(logFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string last = readAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Two equal readings 30 ms apart end the wait, so a call takes at least 30 ms. At the limit
    // the latest reading is returned even if the log still grows.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::string now = readAll();
        if (now == last)
            break;
        last = std::move(now);
    }
    return last;
}

} // namespace standin
