#pragma once

#include <QDialog>

/// A non-modal dialog without maximise and context-help buttons that comes to the front when
/// shown.
class RaiseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RaiseDialog(QWidget *parent = nullptr);

public slots:
    /// Shows the dialog, raises it and activates its window.
    virtual void show();
};
