/*
 * Shows the program's log files for reading and sends the log on request. The constructor does not
 * start the reading, so the owner must call loadLogs(); it reads the files on a pool thread, and
 * the watcher hands the text to logLoaded() on the main thread. sendLog() runs the sender on a
 * pool thread under a busy box and accepts the dialog only on success. Ten clicks on the prompt
 * reveal two options that are saved to the configuration as soon as they are toggled.
 */
#include "widgets/dialogs/SendLogDialog.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"
#include "app/common/LogSender.h"
#include "core/ClientConfig.h"
#include "utils/Logging.h"
#include "widgets/dialogs/ClickableLabel.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProgressDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextStream>
#include <QVBoxLayout>
#include <QtConcurrent>

SendLogDialog::SendLogDialog(const BrandingInterface *brand, ClientConfig *config, QWidget *parent)
    : QDialog(parent), m_brand(brand), m_config(config)
{
    setObjectName("SendLogDialog");
    resize(600, 460);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    m_promptLabel = new ClickableLabel(this);
    m_promptLabel->setObjectName("m_promptLabel");
    m_logTextEdit = new QPlainTextEdit(this);
    m_logTextEdit->setObjectName("m_logTextEdit");
    m_logTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logTextEdit->setReadOnly(true);
    auto *row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    m_debugModeCheckBox = new QCheckBox(tr("Debug Mode"), this);
    m_debugModeCheckBox->setObjectName("m_debugModeCheckBox");
    m_obfuscateCheckBox = new QCheckBox(tr("Obfuscate file names"), this);
    m_obfuscateCheckBox->setObjectName("m_obfuscateCheckBox");
    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox->setObjectName("m_buttonBox");
    row->addWidget(m_debugModeCheckBox);
    row->addWidget(m_obfuscateCheckBox);
    row->addWidget(m_buttonBox);
    layout->addWidget(m_promptLabel);
    layout->addWidget(m_logTextEdit);
    layout->addLayout(row);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowFlags((windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMaximizeButtonHint))
                   | Qt::CustomizeWindowHint);
    setWindowIcon(QIcon(brand->getAppIconPixmap()));
    setWindowTitle(brand->getApplicationName() + " - " + tr("TROUBLESHOOTING"));
    // Overrides the label's hand cursor, so the prompt looks like ordinary text.
    m_promptLabel->setCursor(Qt::ArrowCursor);
    m_promptLabel->setText(tr("In case you encounter issues while using the application..."));
    // Both options are filled from the configuration now but stay hidden until
    // promptLabelClicked() reveals them.
    m_debugModeCheckBox->setChecked(config->isDebugMode());
    m_debugModeCheckBox->hide();
    m_obfuscateCheckBox->setChecked(config->isObfuscateFileNames());
    m_obfuscateCheckBox->hide();
    m_sendButton = m_buttonBox->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    m_sendButton->setObjectName("m_sendButton");
    m_cancelButton = m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName("m_cancelButton");

    // Send starts the sending without closing the dialog; sendLog() does that once it has
    // succeeded.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SendLogDialog::sendLog);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &SendLogDialog::logLoaded);
    connect(m_promptLabel, &ClickableLabel::clicked, this, &SendLogDialog::promptLabelClicked);
}

SendLogDialog::~SendLogDialog()
{
    // Closing during a read blocks here until the pool thread is done, so the watcher is not
    // destroyed with a read in progress.
    m_watcher.waitForFinished();
}

// Static and run on a copy of the folder path, so it touches no member from the pool thread. It
// takes the files directly in the folder, in no set order; an empty folder gives an empty text. A
// file "app.log" with the lines "a" and "b" adds "**** app.log****", "a" and "b", each ended by a
// newline.
QString SendLogDialog::readLogFiles(const QString &folder)
{
    QString text;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        if (name.contains('_'))
            continue;
        QFile file(folder + "/" + name);
        // Tested before the heading is written, so a file that cannot be opened leaves no trace in
        // the text.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        text += "**** " + name + "****\n";
        QTextStream in(&file);
        in.setCodec("UTF-8");
        while (!in.atEnd())
            text += in.readLine() + "\n";
    }
    return text;
}

void SendLogDialog::loadLogs()
{
    LOG(INFO) << "SendLogDialog" << ": loading logs...";
    m_logTextEdit->clear();
    m_logTextEdit->appendPlainText(tr("Reading log files..."));
    m_logTextEdit->setEnabled(false);
    // Stays off until logLoaded(), so the button cannot start a sending while the files are being
    // read.
    m_sendButton->setEnabled(false);
    const QString folder = QString::fromStdString(AppConfig::getLogsFolder(m_brand));
    m_watcher.setFuture(QtConcurrent::run(&SendLogDialog::readLogFiles, folder));
}

void SendLogDialog::logLoaded()
{
    LOG(INFO) << "SendLogDialog" << ": log loaded...";
    m_logTextEdit->clear();
    m_logTextEdit->appendPlainText(m_watcher.result());
    m_logTextEdit->setEnabled(true);
    // Appending can leave the view scrolled down, so view and cursor both go back to the start.
    m_logTextEdit->verticalScrollBar()->setValue(0);
    m_logTextEdit->moveCursor(QTextCursor::Start);
    m_sendButton->setEnabled(true);
}

void SendLogDialog::sendLog()
{
    ProgressDialog busy(this);
    busy.setLabelText(tr("Sending log..."));
    // The task copies the pointer and the folder instead of capturing this. The sender is given
    // the folder, not the text shown in the dialog.
    ClientConfig *config = m_config;
    const std::string folder = AppConfig::getLogsFolder(m_brand);
    QFuture<bool> future = QtConcurrent::run([config, folder] { return LogSender(config, folder).sendLog(); });
    QFutureWatcher<bool> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &busy, &QWidget::close);
    watcher.setFuture(future);
    if (!future.isFinished())
        busy.exec();
    future.waitForFinished();
    if (future.result()) {
        InfoMessageBox box(m_brand, tr("Log succesfully sent"), tr("Ok"), this);
        box.exec();
        accept();
    } else {
        // The dialog stays open after a failure, so the user can try again.
        ErrorMessageBox box(m_brand, tr("Oops! An error occurred sending the log. Please try again later"),
                            tr("Ok"), this);
        box.exec();
    }
}

void SendLogDialog::promptLabelClicked()
{
    // Clicks 1 to 9 only count; the tenth goes on.
    if (++m_clickCount < 10)
        return;
    m_debugModeCheckBox->show();
    connect(m_debugModeCheckBox, &QCheckBox::clicked, this, &SendLogDialog::debugModeClicked);
    m_obfuscateCheckBox->show();
    connect(m_obfuscateCheckBox, &QCheckBox::clicked, this, &SendLogDialog::obfuscateClicked);
    // An eleventh click would otherwise connect both check boxes again, and each toggle would then
    // run its slot twice.
    disconnect(m_promptLabel, &ClickableLabel::clicked, this, &SendLogDialog::promptLabelClicked);
}

void SendLogDialog::debugModeClicked(bool enabled)
{
    LOG(INFO) << "SendLogDialog" << ": Debug mode set to " << (enabled ? "true" : "false");
    m_config->setDebugMode(enabled);
    m_config->save();
}

void SendLogDialog::obfuscateClicked(bool enabled)
{
    LOG(INFO) << "SendLogDialog" << "Obfuscate mode set to " << (enabled ? "true" : "false");
    m_config->setObfuscateFileNames(enabled);
    m_config->save();
}
