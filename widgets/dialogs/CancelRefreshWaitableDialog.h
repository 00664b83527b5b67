#pragma once

#include <QMessageBox>

class BrandingInterface;
class QPushButton;
class RefreshState;

/// Asks whether the running sync pass may be cancelled. When the user answers "Yes" while a pass
/// runs, emits refreshCancelRequest() and waits in a busy box until the refresh state reports the
/// end of the pass; exec() therefore returns only after the pass has ended.
class CancelRefreshWaitableDialog : public QMessageBox
{
    Q_OBJECT
public:
    CancelRefreshWaitableDialog(const BrandingInterface *brand, const QString &text,
                                const RefreshState &refreshState, QWidget *parent = nullptr);

    /// Whether the user accepted the cancellation in the last run.
    bool isCancelAccepted() const { return m_cancelAccepted; }

signals:
    void refreshCancelRequest();

public slots:
    int exec() override;

private:
    const BrandingInterface *m_brand;
    const RefreshState &m_refreshState;
    QPushButton *m_yesButton;
    QPushButton *m_noButton;
    bool m_cancelAccepted = false;
};
