// Recent-items rows: time texts, status per result, thumbnails from the stand-in service, hover
// and click, under Xvfb.

#include "LoggedInFixture.h"

#include "app/common/BrandingInterface.h"
#include "platform/revealer/FileRevealer.h"
#include "widgets/historyWidget/DateTimeFormatter.h"
#include "widgets/historyWidget/HistoryWidget.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

namespace {

class FixedNowFormatter : public DateTimeFormatter
{
public:
    explicit FixedNowFormatter(QDateTime now) : m_now(std::move(now)) {}

protected:
    // The formatter takes "now" from this virtual, so pinning it makes today and yesterday
    // independent of the day the tests run.
    QDateTime currentDateTime() const override { return m_now; }

private:
    QDateTime m_now;
};

TEST(DateTimeFormatterTest, TextsRelativeToToday)
{
    // 23:59 on 11 March is less than 19 hours before this moment and still reads "yesterday": the
    // calendar day decides, not the elapsed hours.
    const QDateTime now(QDate(2024, 3, 12), QTime(18, 30));
    FixedNowFormatter formatter(now);
    // Minutes are padded to two digits, but hours, months and days are not: 9:05, 0:01, 2024/3/7.
    // A null time gives empty texts.
    struct Case {
        QDateTime time;
        const char *lastUpdate;
        const char *dateTime;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 12), QTime(9, 5)), "Updated at 9:05", "Last Update: Today at 9:05"},
        {QDateTime(QDate(2024, 3, 11), QTime(23, 59)), "Updated yesterday", "Last Update: Yesterday at 23:59"},
        {QDateTime(QDate(2024, 3, 7), QTime(0, 1)), "Updated on 2024/3/7", "Last Update: 2024/3/7 at 0:01"},
        {QDateTime(), "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatter.formatLastUpdate(c.time).toStdString(), c.lastUpdate);
        EXPECT_EQ(formatter.formatDateTime(c.time).toStdString(), c.dateTime);
    }
}

class HistoryWidgetTest : public LoggedInFixture
{
protected:
    void SetUp() override
    {
        LoggedInFixture::SetUp();
        // A fatal assertion in the base SetUp() only leaves that function, so the failure has to
        // be checked here before going on.
        if (HasFatalFailure())
            return;
        // The handler captures this fixture, so it must be removed before the fixture goes away.
        // The lock allows it to be called on another thread than the test's.
        Nembrik::FileRevealer::setHandler([this](const QString &path, bool isFolder) {
            std::lock_guard<std::mutex> lock(m_revealMutex);
            m_reveals.emplace_back(path, isFolder);
        });
    }

    void TearDown() override
    {
        // Dropped first, so that no reveal reaches the fixture while the base class takes its
        // parts down.
        Nembrik::FileRevealer::setHandler({});
        LoggedInFixture::TearDown();
    }

    // The caller owns the row, which lets a test destroy it at a chosen moment with reset() and
    // look at what is left on disk.
    std::unique_ptr<HistoryWidget> newRow(const std::string &path, const std::string &guid)
    {
        return std::make_unique<HistoryWidget>(path, guid, TestEnvironment::brand(), config);
    }

    // Returns a copy taken under the lock, so callers can sort and read it freely while the
    // handler may still add entries.
    std::vector<std::pair<QString, bool>> reveals()
    {
        std::lock_guard<std::mutex> lock(m_revealMutex);
        return m_reveals;
    }

    int thumbnailRequests() { return served("/sapi/download/thumbnail", "get"); }

    /// A picture as text (the stand-in takes file contents as JSON strings); read by content.
    static std::string pictureBytes()
    {
        // Twice as wide as high, so that a scaled thumbnail shows whether the proportions were
        // kept.
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "XPM");
        return bytes.toStdString();
    }

    std::mutex m_revealMutex;
    // Path and folder flag of each reveal, in the order of arrival; guarded by m_revealMutex.
    std::vector<std::pair<QString, bool>> m_reveals;
};

TEST_F(HistoryWidgetTest, StatusTextPerResult)
{
    auto row = newRow("/home/u/Drive/a.txt", "guid-a");
    auto *label = row->findChild<QLabel *>("m_lastModLabel");
    auto *bar = row->findChild<QProgressBar *>("m_transferProgressBar");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Made from the same second that is passed to setEvent(), so the label can be compared with
    // the exact text.
    const QString timeText = DateTimeFormatter().formatLastUpdate(QDateTime::fromSecsSinceEpoch(now));

    struct Case {
        int result;
        QString text;
        bool red;
        bool barShown;
        bool busy;
    } cases[] = {
        {5, "Virus detected", true, false, false},
        {16, "Validating item...", false, true, true},
        {20, "Validating item...", false, true, true},
        {0, timeText, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        // Progress is set before each event on the same row, so what the bar shows afterwards
        // comes from setEvent() and not from a fresh widget.
        row->setProgress(40);
        row->setEvent(c.result, now, false, false);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_FALSE(label->isHidden());
        EXPECT_EQ(label->styleSheet().contains("red"), c.red);
        EXPECT_EQ(!bar->isHidden(), c.barShown);
        // A QProgressBar whose minimum and maximum are both 0 shows a moving busy indicator; 40
        // percent from the line above must not survive. The range only matters while the bar is
        // shown.
        if (c.barShown)
            EXPECT_EQ(bar->maximum() == 0, c.busy);
    }

    // A finished transfer validates first, then shows its time.
    row->setEvent(0, now, false, true);
    EXPECT_EQ(label->text(), "Validating item...");
    EXPECT_FALSE(bar->isHidden());
    // No further setEvent() follows: the row itself switches to the time text once the event loop
    // has run for a while.
    EXPECT_TRUE(UiTest::waitFor([&] { return label->text() == timeText; }));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(HistoryWidgetTest, ThumbnailFoundIsStoredAndShown)
{
    const std::string id = service.addFile("photo.png", pictureBytes());
    auto row = newRow("/home/u/Drive/photo.png", id);
    auto *icon = row->findChild<QLabel *>("m_fileIconLabel");
    EXPECT_EQ(icon->frameShape(), QFrame::StyledPanel); // file-type icon until the download lands

    row->updateThumbnail();
    // The frame disappears when the thumbnail replaces the file-type icon, which makes it the sign
    // that the download has been shown.
    ASSERT_TRUE(UiTest::waitFor([&] { return icon->frameShape() == QFrame::NoFrame; }));
    EXPECT_FALSE(QPixmap(row->thumbnailPath()).isNull());
    EXPECT_TRUE(row->thumbnailPath().startsWith(QString::fromStdString(config->getThumbFolder())));
    ASSERT_NE(icon->pixmap(), nullptr);
    // The 64x32 picture is enlarged to a width of 92, and the height follows: 32 * 92 / 64 = 46.
    EXPECT_EQ(icon->pixmap()->size(), QSize(92, 46));

    // Copied because the row that knows the path is destroyed next.
    const QString thumb = row->thumbnailPath();
    row.reset();
    EXPECT_TRUE(QFile::exists(thumb)) << "kept unless marked";
    EXPECT_FALSE(QFile::exists(thumb + ".part"));
}

TEST_F(HistoryWidgetTest, MissingThumbnailLeavesEmptyFileAndIsNotAskedAgain)
{
    const std::string id = service.addFile("notes.txt", "text");
    auto row = newRow("/home/u/Drive/notes.TXT", id);
    row->updateThumbnail();
    // Existence is checked here because the size test below would also pass for a missing file:
    // QFileInfo::size() gives 0 then.
    ASSERT_TRUE(UiTest::waitFor([&] { return thumbnailRequests() == 1 && QFile::exists(row->thumbnailPath()); }))
        << service.requestLog() << TestEnvironment::readLog();
    // Let the download task finish, then ask again: the empty file stands for "no thumbnail".
    ASSERT_TRUE(UiTest::waitFor([&] {
        row->loadThumb();
        return QFileInfo(row->thumbnailPath()).size() == 0;
    }));
    row->updateThumbnail();
    row->updateThumbnail();
    // Still the one request from the first call: both later calls found the empty file and did not
    // ask the service.
    EXPECT_EQ(thumbnailRequests(), 1);
    EXPECT_EQ(row->findChild<QLabel *>("m_fileIconLabel")->frameShape(), QFrame::StyledPanel);

    const QString thumb = row->thumbnailPath();
    // Marking alone is not checked to remove anything; the file has to be gone once the row is
    // destroyed.
    row->markThumbnailForDeletion();
    row.reset();
    EXPECT_FALSE(QFile::exists(thumb));
}

TEST_F(HistoryWidgetTest, FailedThumbnailDownloadWritesNoFile)
{
    const std::string id = service.addFile("photo.png", pictureBytes());
    service.injectStatus("/sapi/download/thumbnail", "get", 500);
    auto row = newRow("/home/u/Drive/photo.png", id);
    row->updateThumbnail();
    // This only shows that the request arrived, not that the row has dealt with the answer; the
    // reset() below covers that.
    ASSERT_TRUE(UiTest::waitFor([&] { return thumbnailRequests() == 1; }));
    const QString thumb = row->thumbnailPath();
    row.reset(); // waits for the download
    EXPECT_FALSE(QFile::exists(thumb));
    EXPECT_FALSE(QFile::exists(thumb + ".part"));
    // The item id must be in the log line; the error code after it is left open.
    EXPECT_NE(TestEnvironment::readLog().find("Unable to download thumb for item " + id + ": error "),
              std::string::npos);
}

TEST_F(HistoryWidgetTest, HoverShowsGetLinkOnlyWhenAllowed)
{
    for (bool canGetLink : {false, true}) {
        SCOPED_TRACE(canGetLink);
        auto row = newRow("/home/u/Drive/a.txt", "guid-hover");
        row->setEvent(0, QDateTime::currentSecsSinceEpoch(), canGetLink, false);
        row->show();
        auto *button = row->findChild<QPushButton *>("m_getLinkButton");
        // Sent straight to the row, so the result does not depend on where the pointer is on the
        // virtual screen.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(row.get(), &enter);
        EXPECT_EQ(!button->isHidden(), canGetLink);
        // The hover mark is set in both cases; only the button depends on canGetLink.
        EXPECT_TRUE(row->property("hovered").toBool());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row.get(), &leave);
        EXPECT_TRUE(button->isHidden());
        EXPECT_FALSE(row->property("hovered").toBool());
    }
}

TEST_F(HistoryWidgetTest, ClickRevealsExistingItemsOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("report.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    auto gone = newRow("gone.txt", "guid-gone");
    // This path is never created on disk, so its click must not lead to a reveal.
    gone->setPath(dir.filePath("gone.txt").toStdString());
    auto existing = newRow("report.txt", "guid-file");
    existing->setPath(file.toStdString());
    auto folder = newRow("dir", "guid-dir");
    folder->setPath(dir.path().toStdString());
    for (HistoryWidget *row : {gone.get(), existing.get(), folder.get()}) {
        row->show();
        QTest::mouseClick(row, Qt::LeftButton);
    }
    ASSERT_TRUE(UiTest::waitFor([&] { return reveals().size() == 2; }));
    auto calls = reveals();
    // The reveals may arrive in either order. Sorting by the folder flag puts false before true,
    // so the file is calls[0] and the folder calls[1].
    std::sort(calls.begin(), calls.end(), [](auto &a, auto &b) { return a.second < b.second; });
    // The handler gets the canonical path, so the expected one is resolved too, in case the
    // temporary directory lies behind a symbolic link.
    EXPECT_EQ(calls[0].first, QFileInfo(file).canonicalFilePath());
    EXPECT_FALSE(calls[0].second);
    EXPECT_EQ(calls[1].first, QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_TRUE(calls[1].second);
}

TEST_F(HistoryWidgetTest, LongNameIsElidedWithFullPathInToolTip)
{
    const std::string path = "/home/u/Drive/" + std::string(200, 'w') + ".txt";
    auto row = newRow(path, "guid-long");
    row->setPath(path);
    auto *name = row->findChild<QLabel *>("m_filenameLabel");
    EXPECT_TRUE(name->text().endsWith("..."));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), 270);
    // The lower bound catches a name that is cut too short. If a "w" were 12 pixels wide, the
    // elided text would have to take more than 248 of its 270 pixels.
    EXPECT_GT(name->fontMetrics().horizontalAdvance(name->text() + "w"), 270 - 10);
    EXPECT_EQ(name->toolTip(), QString::fromStdString(path));
}

} // namespace
