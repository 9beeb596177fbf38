#pragma once

#include <QList>
#include <QString>

namespace auralens {

// A dotted version number as an ordered list of integers. "1..2" has two components, "" none; each
// component is the leading run of digits of its piece (3b4 gives 3), or 0 when there is none or it
// does not fit 64 bits. Missing positions count as 0, so 1.2 equals 1.2.0 and 2.0b3 equals 2.0.
class Version {
public:
    explicit Version(const QString& text);

    const QList<qint64>& components() const { return components_; }

    friend bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
    friend bool operator>(const Version& a, const Version& b) { return compare(b, a) < 0; }
    friend bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }
    friend bool operator!=(const Version& a, const Version& b) { return compare(a, b) != 0; }
    friend bool operator<=(const Version& a, const Version& b) { return compare(a, b) <= 0; }
    friend bool operator>=(const Version& a, const Version& b) { return compare(a, b) >= 0; }

private:
    static int compare(const Version& a, const Version& b);
    QList<qint64> components_;
};

} // namespace auralens
