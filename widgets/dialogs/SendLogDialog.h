#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

class BrandingInterface;
class ClickableLabel;
class ClientConfig;
class QCheckBox;
class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

/// Shows the current log files and uploads them for support. Ten clicks on the prompt reveal two
/// switches (debug logging, obfuscated file names) that are stored in the configuration at once.
class SendLogDialog : public QDialog
{
    Q_OBJECT
public:
    SendLogDialog(const BrandingInterface *brand, ClientConfig *config, QWidget *parent = nullptr);
    ~SendLogDialog() override;

    /// Starts reading the log files; Send stays disabled until they are shown.
    void loadLogs();

    /// Every file of folder whose name holds no "_" (rotated copies are left out), each headed by
    /// "**** <name>****"; unreadable files are skipped.
    static QString readLogFiles(const QString &folder);

public slots:
    void logLoaded();
    void sendLog();
    void promptLabelClicked();
    void debugModeClicked(bool enabled);
    void obfuscateClicked(bool enabled);

private:
    const BrandingInterface *m_brand;
    ClientConfig *m_config;
    QFutureWatcher<QString> m_watcher;
    int m_clickCount = 0;
    ClickableLabel *m_promptLabel;
    QPlainTextEdit *m_logTextEdit;
    QCheckBox *m_debugModeCheckBox;
    QCheckBox *m_obfuscateCheckBox;
    QDialogButtonBox *m_buttonBox;
    QPushButton *m_sendButton;
    QPushButton *m_cancelButton;
};
