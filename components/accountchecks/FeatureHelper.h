#pragma once

#include "sapi/GetFeatureResponse.h"

#include <QObject>

#include <string>
#include <vector>

/// The last feature list of the server, and whether a named feature is switched on.
class FeatureHelper : public QObject
{
    Q_OBJECT
public:
    explicit FeatureHelper(QObject *parent = nullptr);

    /// True when an entry has exactly this name (byte for byte) and the status "active".
    bool isFeatureActive(const std::string &name) const;
    void clearFeatures();

public slots:
    void featuresChanged(std::vector<Sapi::Feature> features);

private:
    std::vector<Sapi::Feature> m_features;
};
