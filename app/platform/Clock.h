#pragma once

#include <QDateTime>

namespace radirivo {

// The time as the application sees it; tests set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;

    static Clock &system();
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t = {}) : t_(t) {}
    QDateTime now() const override { return t_; }
    void set(const QDateTime &t) { t_ = t; }

private:
    QDateTime t_;
};

} // namespace radirivo
