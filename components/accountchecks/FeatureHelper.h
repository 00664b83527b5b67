#pragma once

#include "sapi/GetFeatureResponse.h"

#include <QObject>

#include <string>
#include <vector>

/// Minimal version: the last feature list of the account and whether a feature is active.
class FeatureHelper : public QObject
{
    Q_OBJECT
public:
    explicit FeatureHelper(QObject *parent = nullptr) : QObject(parent) {}

    /// True when the list holds an entry of exactly this name whose status is exactly "active".
    bool isFeatureActive(const std::string &name) const
    {
        for (const Sapi::Feature &feature : m_features)
            if (feature.name == name && feature.status == "active")
                return true;
        return false;
    }
    void clearFeatures() { m_features.clear(); }

public slots:
    void featuresChanged(std::vector<Sapi::Feature> features) { m_features = std::move(features); }

private:
    std::vector<Sapi::Feature> m_features;
};
