/*
 * Keeps the feature list handed to it, replacing it whole each time, and scans it on every query;
 * with an empty or cleared list no feature is active.
 */
#include "components/accountchecks/FeatureHelper.h"

#include <algorithm>

FeatureHelper::FeatureHelper(QObject *parent) : QObject(parent) {}

bool FeatureHelper::isFeatureActive(const std::string &name) const
{
    return std::any_of(m_features.begin(), m_features.end(), [&name](const Sapi::Feature &feature) {
        return feature.name == name && feature.status == "active";
    });
}

void FeatureHelper::clearFeatures()
{
    m_features.clear();
}

void FeatureHelper::featuresChanged(std::vector<Sapi::Feature> features)
{
    m_features = std::move(features);
}
