// Where the real verbolt-service listens: the user's own socket by default, in a folder only the user may enter,
// and over TCP only for requests that name its address and that no web page made; settings it cannot work with
// stop it at start, with the reason.
#include "RealService.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace servicetest;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A socket file nobody answers on, as a service that was killed leaves it.
bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

enum class Folder { Missing, StaleSocket, OpenToOthers, Link, FileInTheWay, OtherUser, ServiceRunning };

struct FolderCase {
    const char* name;
    Folder folder;
    QString refusal; ///< empty: it serves; "{dir}": the socket's folder
    int status = 2; ///< with a refusal: how it ends (3: another service answers)
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultSocket : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(DefaultSocket, IsTheUsersOwnOrRefusedWithTheReason)
{
    const FolderCase& c = GetParam();
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString folder = runtime.filePath(u"verbolt"_qs);
    const QString socket = folder + u"/service.sock"_qs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    RealService first;
    switch (c.folder) {
    case Folder::Missing: break;
    case Folder::StaleSocket:
        ASSERT_TRUE(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_TRUE(leaveStaleSocket(socket));
        break;
    case Folder::OpenToOthers:
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        break;
    case Folder::Link:
        ASSERT_TRUE(QDir().mkdir(runtime.filePath(u"elsewhere"_qs))
            && ::chmod(QFile::encodeName(runtime.filePath(u"elsewhere"_qs)).constData(), 0700) == 0);
        ASSERT_TRUE(QFile::link(runtime.filePath(u"elsewhere"_qs), folder));
        break;
    case Folder::FileInTheWay: {
        ASSERT_TRUE(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QFile file(socket);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        break;
    }
    case Folder::OtherUser:
        if (::getuid() != 0)
            GTEST_SKIP() << "only root can give a folder to another user";
        ASSERT_TRUE(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        break;
    case Folder::ServiceRunning: ASSERT_TRUE(first.start({}, env)) << first.child().describe(); break;
    }

    RealService service;
    const bool listens = service.start({}, env);
    if (!c.refusal.isEmpty()) {
        EXPECT_FALSE(listens);
        EXPECT_EQ(service.waitEnded(), c.status) << service.child().describe();
        EXPECT_TRUE(QString::fromUtf8(service.child().err()).contains(QString(c.refusal).replace(u"{dir}"_qs, folder)))
            << service.child().describe();
        return;
    }
    ASSERT_TRUE(listens) << service.child().describe();
    EXPECT_TRUE(service.child().err().contains("listening on " + QFile::encodeName(socket) + '\n'))
        << service.child().describe();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(socket), 0600u);
    // No temporary name left behind; the lock stays (removing it would let two services hold "the" lock).
    EXPECT_EQ(
        QDir(folder).entryList(QDir::System | QDir::Files), (QStringList{u"service.sock"_qs, u"service.sock.lock"_qs}));

    LocalExchange translation(socket, get(kTranslateTarget));
    ASSERT_TRUE(translation.waitClosed());
    EXPECT_EQ(translation.status(), 200) << translation.received();
    // The settings paths are the socket's: not refused here (served or not, by what the service knows).
    LocalExchange settings(socket, get("/verbolt/engines?lang=en"));
    ASSERT_TRUE(settings.waitClosed());
    EXPECT_NE(settings.status(), 403) << settings.received();

    service.stop();
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket outlived its service";
}

INSTANTIATE_TEST_SUITE_P(Folders, DefaultSocket,
    ::testing::Values(FolderCase{"MissingFolderIsMade", Folder::Missing, {}},
        FolderCase{"StaleSocketIsReplaced", Folder::StaleSocket, {}},
        FolderCase{"FolderOpenToOthers", Folder::OpenToOthers,
            u"the folder {dir} is open to other users (mode 0755); make it yours alone: chmod 700 {dir}"_qs},
        FolderCase{"FolderIsALink", Folder::Link, u"{dir} is not a folder"_qs},
        FolderCase{"FileInTheWay", Folder::FileInTheWay, u"{dir}/service.sock exists and is not a socket"_qs},
        FolderCase{
            "FolderOfAnotherUser", Folder::OtherUser, u"the folder {dir} belongs to another user (uid 65534)"_qs},
        FolderCase{"AnotherServiceAnswers", Folder::ServiceRunning, u"already answers on {dir}/service.sock"_qs, 3}),
    CaseName());

struct GateCase {
    const char* name;
    QByteArray request; ///< "{port}": the service's port
    int status;
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray withHeaders(const QByteArray& target, const QByteArray& headers)
{
    return "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
}

const QByteArray kT = kTranslateTarget;

class OverTcp : public ::testing::TestWithParam<GateCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_port = freeLoopbackPort();
        s_service = new RealService;
        s_started = s_service->start({u"--listen"_qs, u"127.0.0.1:%1"_qs.arg(s_port)});
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }
    static inline RealService* s_service = nullptr;
    static inline quint16 s_port = 0;
    static inline bool s_started = false;
};

TEST_P(OverTcp, ServesOnlyRequestsThatNameItsAddressAndComeFromNoWebPage)
{
    ASSERT_TRUE(s_started) << s_service->child().describe();
    QByteArray request = GetParam().request;
    request.replace("{port}", QByteArray::number(s_port));
    RawExchange exchange(s_port, request);
    ASSERT_TRUE(exchange.waitClosed());
    EXPECT_EQ(exchange.status(), GetParam().status) << exchange.received();
}

INSTANTIATE_TEST_SUITE_P(Requests, OverTcp,
    ::testing::Values(GateCase{"NoHost", "GET " + kT + " HTTP/1.0\r\n\r\n", 200},
        GateCase{"HostIsTheAddress", withHeaders(kT, "Host: 127.0.0.1:{port}\r\n"), 200},
        GateCase{"HostIsLocalhost", withHeaders(kT, "Host: localhost:{port}\r\n"), 200},
        GateCase{"HostWithoutPort", withHeaders(kT, "Host: 127.0.0.1\r\n"), 200},
        GateCase{"SecFetchSiteNone", withHeaders(kT, "Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: none\r\n"), 200},
        GateCase{"RebindingName", withHeaders(kT, "Host: evil.example:{port}\r\n"), 403},
        GateCase{"RebindingNameNoPort", withHeaders(kT, "Host: evil.example\r\n"), 403},
        GateCase{"OtherPort", withHeaders(kT, "Host: 127.0.0.1:1\r\n"), 403},
        GateCase{"OtherLoopbackAddress", withHeaders(kT, "Host: 127.0.0.2:{port}\r\n"), 403},
        GateCase{"WebPageOrigin", withHeaders(kT, "Host: 127.0.0.1:{port}\r\nOrigin: http://evil.example\r\n"), 403},
        GateCase{"OpaqueOrigin", withHeaders(kT, "Host: 127.0.0.1:{port}\r\nOrigin: null\r\n"), 403},
        GateCase{"CrossSite", withHeaders(kT, "Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: cross-site\r\n"), 403},
        GateCase{"SameSite", withHeaders(kT, "Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: same-site\r\n"), 403},
        GateCase{"SettingsPath", withHeaders("/verbolt/engines?lang=en", "Host: 127.0.0.1:{port}\r\n"), 403},
        GateCase{"SettingsReload", "POST /verbolt/reload HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 403},
        GateCase{"UsageReport",
            "POST /EP/stats.php HTTP/1.0\r\nContent-Length: 40\r\n\r\nCallsign=X&Program=*** Dolmex &Ver=1.0.2", 200}),
    CaseName());

struct StartCase {
    const char* name;
    QStringList options; ///< "{port}": a free port
    QByteArray config; ///< more configuration; "{dir}": a folder of its own
    QString refusal;
    QString hidden; ///< what the message must not show
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedAtStart : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(RefusedAtStart, EndsWithTheReason)
{
    const StartCase& c = GetParam();
    QTemporaryDir dir;
    QFile big(dir.filePath(u"big.pem"_qs));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.resize(5 * 1024 * 1024);
    big.close();
    RealService service(QByteArray(c.config).replace("{dir}", QFile::encodeName(dir.path())));
    QStringList options = c.options;
    options.replaceInStrings(u"{port}"_qs, QString::number(freeLoopbackPort()));
    EXPECT_FALSE(service.start(options));
    EXPECT_EQ(service.waitEnded(), 2);
    const QString err = QString::fromUtf8(service.child().err());
    EXPECT_TRUE(err.contains(QString(c.refusal).replace(u"{dir}"_qs, dir.path()))) << err;
    EXPECT_TRUE(c.hidden.isEmpty() || !err.contains(c.hidden)) << err;
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedAtStart,
    ::testing::Values(StartCase{"AddressOthersReachNeedsTheOption", {u"--listen"_qs, u"0.0.0.0:{port}"_qs}, {},
                          u"can be reached from other machines; listening there needs --allow-remote"_qs, {}},
        StartCase{"RelativeSocket", {u"--listen"_qs, u"service.sock"_qs}, {},
            u"--listen wants the absolute path of a socket, or ADDR:PORT"_qs, {}},
        StartCase{"NotANumberOfSeconds", {}, "timeout=nan\n",
            u"[libretranslate] timeout= wants seconds from 0.001 to 3600, such as 10, not \"nan\""_qs, {}},
        StartCase{"SubMillisecond", {}, "timeout=0.0001\n", u"timeout= wants seconds from 0.001 to 3600"_qs, {}},
        StartCase{"Infinite", {}, "timeout=inf\n", u"timeout= wants seconds from 0.001 to 3600"_qs, {}},
        StartCase{"CaFileIsADevice", {}, "cafile=/dev/zero\n",
            u"[libretranslate] cafile=: /dev/zero is not a regular file"_qs, {}},
        StartCase{"CaFileIsAFolder", {}, "cafile={dir}\n", u"cafile=: {dir} is not a regular file"_qs, {}},
        StartCase{
            "CaFileTooLarge", {}, "cafile={dir}/big.pem\n", u"cafile=: {dir}/big.pem is larger than 4 MiB"_qs, {}},
        StartCase{"KeyOverPlainHttp", {}, "[deepl]\nkey=k\nurl=http://api.example.com\n",
            u"[deepl] url= must be https:// (the key would travel in clear text)"_qs, {}},
        StartCase{"PasswordInABadUrl", {}, "[llm]\nmodel=m\nurl=\"http://ann:s3cr3t@bad host:1/\"\n",
            u"[llm] url= wants an http:// or https:// address such as http://localhost:5000, not "
            "\"http://(user)@bad host:1/\""_qs,
            u"s3cr3t"_qs}),
    CaseName());

} // namespace
