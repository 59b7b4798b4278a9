#pragma once

#include <QWidget>

namespace radirivo {

// The notice a second copy shows: where the running program is hidden.
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);
    void placeAtCorner();
};

} // namespace radirivo
