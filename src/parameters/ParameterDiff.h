#pragma once

#include "ParameterImage.h"

#include <QString>

#include <vector>

namespace zalvo {

// One parameter that two images hold differently, in the words of describeImage.
struct ParameterDifference {
    QString parameter; // record name; "DataStructId"; or "other bytes" outside every record
    QString element;   // whose element ("zone 2"), "record header", a byte range, or empty
    QString valueA;
    QString valueB;
    QString meaning; // what the record means, empty when the element says it
    bool operator==(const ParameterDifference&) const = default;
};

// Every difference of two parameter images, by record and element in catalogue order: the
// identity text, each catalogue record's stored shape and elements (a record one image lacks
// shows as "missing from the image" on that side), and last any differing bytes of the 2688
// saved ones that no record holds, so that the list is empty exactly when the saved bytes are
// equal.
std::vector<ParameterDifference> diffImages(const ParameterImage& a, const ParameterImage& b);

} // namespace zalvo
