// standin-service: a loopback HTTP server that speaks the cloud service's REST interface.
#include "Model.h"
#include "Service.h"
#include "UpdateSignature.h"

#include <httplib.h>
#include <sqlite3.h>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using standin::json;

namespace {

// Settings from the command line. An empty text means the option was not given; main then derives
// a value or leaves the feature off.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8480;
    std::string seed, db, data, log;
    std::string idTokenKey, idTokenKid = "standin-1";
    std::string tlsCert, tlsKey;
    bool demo = false;
    int threads = 64;
};

void usage()
{
    std::cerr << "usage: standin-service [--help] [--port N] [--host 127.0.0.1|::1|localhost] [--seed FILE]\n"
                 "                       [--db FILE] [--data DIR] [--log FILE] [--demo] [--threads N]\n"
                 "                       [--idtoken-key FILE] [--idtoken-kid TEXT]\n"
                 "                       [--tls-cert FILE --tls-key FILE]\n"
                 "  --port 0 picks a free port; the first output line is \"listening on HOST:PORT\".\n"
                 "  A port in use ends the service with exit code 1 and a message.\n"
                 "  --idtoken-key: RSA private key (PEM) that signs the OAuth2 id tokens; a second line\n"
                 "  gives its key id and public key (default key id \"standin-1\").\n"
                 "  --tls-cert, --tls-key: serve HTTPS with this certificate chain and private key (PEM).\n";
}

// Reads the command line into o. Returns an empty text on success, else what is wrong with
// which argument ("--help" asks for the usage and is reported as "").
bool parseArgs(int argc, char **argv, Options &o, std::string &error)
{
    // Returns true when the whole line was read. False with an empty error stands for "--help",
    // which main turns into exit code 0; false with a text gives exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            error.clear();
            return false;
        }
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken even if it starts with "--".
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                error = "option \"" + a + "\" needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](long low, long high, long &out) {
            std::string v;
            if (!value(v))
                return false;
            char *end = nullptr;
            // strtol sets errno on overflow but does not reset it on success, so an old value
            // would look like a failure. The test of *end refuses trailing text such as "80x".
            errno = 0;
            out = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || errno == ERANGE || out < low || out > high) {
                error = "option \"" + a + "\" needs a number from " + std::to_string(low) + " to "
                    + std::to_string(high) + ", not \"" + v + "\"";
                return false;
            }
            return true;
        };
        long n = 0;
        bool ok = true;
        if (a == "--port") {
            ok = number(0, 65535, n);
            o.port = int(n);
        } else if (a == "--threads") {
            ok = number(4, 1024, n);
            o.threads = int(n);
        } else if (a == "--host") {
            ok = value(o.host);
        } else if (a == "--seed") {
            ok = value(o.seed);
        } else if (a == "--db") {
            ok = value(o.db);
        } else if (a == "--data") {
            ok = value(o.data);
        } else if (a == "--log") {
            ok = value(o.log);
        } else if (a == "--tls-cert") {
            ok = value(o.tlsCert);
        } else if (a == "--tls-key") {
            ok = value(o.tlsKey);
        } else if (a == "--idtoken-key") {
            ok = value(o.idTokenKey);
        } else if (a == "--idtoken-kid") {
            ok = value(o.idTokenKid);
            if (ok && o.idTokenKid.empty()) {
                error = "option \"--idtoken-kid\" needs a non-empty value";
                ok = false;
            }
        } else if (a == "--demo") {
            o.demo = true;
        } else {
            error = "unknown option \"" + a + "\"";
            ok = false;
        }
        if (!ok)
            return false;
    }
    // The comparison is true when exactly one of the two was given.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        error = "options \"--tls-cert\" and \"--tls-key\" go together";
        return false;
    }
    return true;
}

// Folder of the running program, used to find the demo seed; "." when the link cannot be read.
std::string executableDir()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for the zero written below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    return fs::path(buf).parent_path().string();
}

// One row "state" holding the whole model as JSON: small, and atomic per save.
class Database {
public:
    // Keeps an existing table, so a restart finds the state saved before. A failure at either step
    // makes main exit.
    bool open(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            return false;
        return exec("PRAGMA journal_mode=WAL") &&
               exec("CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    }
    // SQLite usually hands out a handle even when opening fails, and it must be closed too.
    // Without a call to open the pointer is null, and closing that does nothing.
    ~Database() { sqlite3_close(db_); }
    // Returns the saved model text, or an empty one when there is no row, which main takes as a
    // fresh start.
    std::string load()
    {
        std::string out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT value FROM state WHERE key = 'model'", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        // Ends the lifetime of the column text, so it has to be copied into out first. A null
        // statement is accepted here.
        sqlite3_finalize(st);
        return out;
    }
    // The key is the primary key, so each save replaces the single row instead of adding one.
    bool save(const std::string &text)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO state (key, value) VALUES ('model', ?1)", -1, &st,
                               nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
        bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }

private:
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3 *db_ = nullptr;
};

} // namespace

// Sets things up in a fixed order: options, data folder, signal mask, model, seed, routes, port,
// and last the threads and the accept loop. Problems during setup end with a message and a
// non-zero exit code before a request is served.
int main(int argc, char **argv)
{
    Options opt;
    std::string argError;
    if (!parseArgs(argc, argv, opt, argError)) {
        if (!argError.empty())
            std::cerr << "standin-service: " << argError << "\n";
        usage();
        return argError.empty() ? 0 : 2;
    }
    // Mapped by hand, so the check below compares just two literal addresses and no name lookup
    // decides where the service listens.
    if (opt.host == "localhost")
        opt.host = "127.0.0.1";
    if (opt.host != "127.0.0.1" && opt.host != "::1") {
        std::cerr << "standin-service: only loopback addresses are served\n";
        return 2;
    }
    if (opt.demo && opt.seed.empty())
        opt.seed = executableDir() + "/standin-demo-seed.json";

    // Without --data the folder sits next to the database, "x.db" giving "x.db.data", so blobs and
    // state survive together. With neither option it is a temporary folder, and finish removes it.
    bool tempData = false;
    if (opt.data.empty()) {
        if (!opt.db.empty()) {
            opt.data = opt.db + ".data";
        } else {
            // mkdtemp overwrites the X characters in place, so this has to be a writable array.
            char tmpl[] = "/tmp/standin-data-XXXXXX";
            if (!mkdtemp(tmpl)) {
                std::cerr << "standin-service: cannot create a data folder\n";
                return 1;
            }
            opt.data = tmpl;
            tempData = true;
        }
    }
    std::error_code ec;
    // This form reports errors through ec instead of throwing; the directory test below decides.
    fs::create_directories(opt.data, ec);
    if (!fs::is_directory(opt.data)) {
        std::cerr << "standin-service: cannot use data folder " << opt.data << "\n";
        return 1;
    }

    // Signals are taken by one thread so that the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask, so this must run before the first thread starts. A thread with
    // these signals unblocked could take one with its default action and end the process without
    // the last save.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    standin::Model model(opt.data);
    Database db;
    if (!opt.db.empty()) {
        if (!db.open(opt.db)) {
            std::cerr << "standin-service: cannot open database " << opt.db << "\n";
            return 1;
        }
        std::string text = db.load();
        if (!text.empty()) {
            json j = json::parse(text, nullptr, false);
            if (j.is_discarded()) {
                std::cerr << "standin-service: the database holds no readable state\n";
                return 1;
            }
            model.fromJson(j);
        }
    }

    json seed;
    // The seed fills just a model without users, so accounts loaded from the database are not
    // overwritten.
    if (!opt.seed.empty() && model.users.empty()) {
        std::ifstream in(opt.seed);
        seed = json::parse(in, nullptr, false);
        if (!in || seed.is_discarded() || !seed.is_object()) {
            std::cerr << "standin-service: cannot read seed file " << opt.seed << "\n";
            return 1;
        }
        try {
            std::lock_guard<std::mutex> lock(model.mutex);
            for (const auto &u : seed.value("users", json::array()))
                model.addUser(u);
        } catch (const std::exception &e) {
            std::cerr << "standin-service: invalid seed: " << e.what() << "\n";
            return 1;
        }
    } else if (opt.demo) {
        // Users exist already here; the seed is read for the account lines printed further down.
        std::ifstream in(opt.seed);
        seed = json::parse(in, nullptr, false);
    }

    // Held through the base class, so the setup below is the same for HTTP and HTTPS.
    std::unique_ptr<httplib::Server> serverHolder;
    if (opt.tlsCert.empty()) {
        serverHolder = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(opt.tlsCert.c_str(), opt.tlsKey.c_str());
        if (!tls->is_valid()) {
            std::cerr << "standin-service: cannot use the TLS certificate " << opt.tlsCert << " and key "
                      << opt.tlsKey << "\n";
            return 1;
        }
        serverHolder = std::move(tls);
    }
    httplib::Server &server = *serverHolder;
    // A kept-alive connection occupies its worker while it waits for the next request, so the
    // thread count limits how many connections are served at once.
    server.new_task_queue = [n = opt.threads] { return new httplib::ThreadPool(size_t(n)); };
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    server.set_read_timeout(60);
    server.set_write_timeout(60);
    server.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, with which a second service binds the same
    // port and the kernel splits the connections between the two: a port in use must fail.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });

    std::ofstream logFile;
    std::mutex logMutex;
    if (!opt.log.empty()) {
        logFile.open(opt.log, std::ios::app);
        server.set_logger([&](const httplib::Request &req, const httplib::Response &res) {
            // Workers log at the same time; the lock keeps their lines whole.
            std::lock_guard<std::mutex> lock(logMutex);
            // The query is left out: it carries the validation key. The client's port tells
            // requests on one connection apart from those on new ones.
            logFile << model.now() << ' ' << req.method << ' ' << req.path << " action="
                    << req.get_param_value("action") << " conn=" << req.remote_port << ' ' << res.status
                    << std::endl;
        });
    }

    standin::Service service(model);
    if (!opt.idTokenKey.empty()) {
        std::string error;
        if (!service.loadIdTokenKey(opt.idTokenKey, opt.idTokenKid, error)) {
            std::cerr << "standin-service: " << error << "\n";
            return 1;
        }
    }
    standin::installUpdateSignature(server, model);
    service.install(server);

    int port = opt.port;
    // With port 0 the system picks one, and the returned number is needed for the base URL and the
    // first output line.
    if (port == 0) {
        port = server.bind_to_any_port(opt.host);
        if (port <= 0) {
            std::cerr << "standin-service: cannot bind to " << opt.host << "\n";
            return 1;
        }
    } else if (!server.bind_to_port(opt.host, port)) {
        std::cerr << "standin-service: cannot listen on " << opt.host << ":" << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // An IPv6 address needs brackets before a port: "::1" and 8480 give "[::1]:8480".
    std::string hostPart = opt.host.find(':') != std::string::npos ? "[" + opt.host + "]" : opt.host;
    // Set once the port is known and before listening starts, because handlers build share and
    // update URLs from it.
    model.baseUrl = std::string(opt.tlsCert.empty() ? "http" : "https") + "://" + hostPart + ":" + std::to_string(port);

    // endl flushes, so a program reading this through a pipe learns the port at once.
    std::cout << "listening on " << hostPart << ":" << port << std::endl;
    if (!opt.idTokenKey.empty())
        std::cout << "id token key \"" << service.idTokenKid() << "\": " << service.idTokenPublicKey() << std::endl;
    if (opt.demo) {
        for (const auto &u : seed.value("users", json::array()))
            std::cout << "demo account: user \"" << u.value("login", "") << "\" password \""
                      << u.value("password", "") << "\" at " << model.baseUrl << std::endl;
    }

    std::atomic<bool> stopping{false};
    std::thread saver;
    // The dirty flag is cleared under the same lock that covers the dump, so a change made
    // afterwards sets it again and goes into the next save. The database write runs without the
    // lock and does not hold up requests.
    auto flush = [&] {
        if (opt.db.empty())
            return;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(model.mutex);
            if (!model.dirty)
                return;
            model.dirty = false;
            text = model.toJson().dump();
        }
        if (!db.save(text))
            std::cerr << "standin-service: cannot save to " << opt.db << "\n";
    };
    if (!opt.db.empty()) {
        // Looks for changes about every 200 ms, so a burst of requests ends up in few saves.
        saver = std::thread([&] {
            while (!stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                flush();
            }
        });
    }
    std::once_flag finished;
    // Can be reached from the main thread and from the signal thread. call_once runs it once and
    // makes a second caller wait until it is done. The saver is joined before the last flush, so
    // two threads never save together, and the temporary folder goes last.
    auto finish = [&] {
        std::call_once(finished, [&] {
            stopping = true;
            if (saver.joinable())
                saver.join();
            flush();
            if (tempData)
                fs::remove_all(opt.data, ec);
        });
    };
    std::mutex listenMutex;
    std::condition_variable listenEnded;
    bool listening = true;
    std::thread signalThread([&] {
        int sig = 0;
        // Takes one of the signals blocked above; stop then makes listen_after_bind return in the
        // main thread.
        sigwait(&signals, &sig);
        server.stop();
        // The server waits for its workers, and a worker for the next request of a kept-alive
        // connection up to the keep-alive timeout: once the requests in progress had their time,
        // the service ends without waiting for idle clients.
        std::unique_lock<std::mutex> lock(listenMutex);
        // If listening ends within 500 ms, this thread does nothing more and the main thread
        // finishes normally.
        if (!listenEnded.wait_for(lock, std::chrono::milliseconds(500), [&] { return !listening; })) {
            // The main thread needs this mutex to report the end of listening, so it is not held
            // during the final save.
            lock.unlock();
            finish();
            // Ends the process without running destructors, which would pull the server and model
            // away from workers still using them. The state has been saved by finish.
            std::_Exit(0);
        }
    });
    // Detached, because without a signal it would stay in sigwait and a join would never return.
    signalThread.detach();

    // Blocks until the server is stopped and its workers have ended.
    server.listen_after_bind();
    {
        std::lock_guard<std::mutex> lock(listenMutex);
        listening = false;
    }
    listenEnded.notify_all();
    finish();
    return 0;
}
