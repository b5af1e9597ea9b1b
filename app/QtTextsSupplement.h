#pragma once

#include <QTranslator>

// Texts of Qt that its own Spanish translation leaves in English: the kinds of entry the file
// dialogs show in their "Tipo" column ("Folder", "Drive", "%1 File"...). Installed after Qt's
// translation, so it is asked first; for any other text it answers nothing and Qt's is used.
class TQtTextsSupplement : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};
