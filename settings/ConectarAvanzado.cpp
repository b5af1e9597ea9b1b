// The session choices of the "Avanzado" tab: character set, kept dates, keep-alive interval and
// sessions per transfer, loaded, stored and defaulted with the rest of the profile.

#include "settings/Conectar.h"

#include "settings/ProfileOptions.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

QString TConnectForm::CharsetName() const {
    if (CharsetUnread)
        return StoredCharset;
    const int index = Charset->currentIndex();
    return QString::fromLatin1(ProfileOptions::CharsetNames[index < 0 ? 0 : std::size_t(index)]);
}

// Of the profile key open in Registry.
void TConnectForm::LoadSessionOptions() {
    StoredCharset = QString::fromStdString(ProfileOptions::ReadCharset(*Registry));
    const int index = ProfileOptions::CharsetIndex(StoredCharset.toStdString());
    Charset->setCurrentIndex(index < 0 ? 0 : index);
    // A known name is written back in the combo's spelling; an unknown one as it is.
    CharsetUnread = index < 0;
    Fechas->setChecked(ProfileOptions::ReadFechas(*Registry));
    Mantener->setValue(ProfileOptions::ReadMantener(*Registry));
    Conexiones->setValue(ProfileOptions::ReadConexiones(*Registry));
    SessionOptionsUnread = false;
}

void TConnectForm::StageSessionOptions(TSettingsTransaction& change, const std::string& loadedKey) {
    // A load that stopped before these values must not write the defaults over them.
    if (SessionOptionsUnread && !loadedKey.empty()) {
        for (const char* value : {"Charset", "Fechas", "Mantener", "Conexiones"})
            change.CopyValue(loadedKey, value);
        return;
    }
    change.WriteString("Charset", CharsetName().toStdString());
    change.WriteBool("Fechas", Fechas->isChecked());
    change.WriteInteger("Mantener", Mantener->value());
    change.WriteInteger("Conexiones", Conexiones->value());
}

void TConnectForm::ClearSessionOptions() {
    Charset->setCurrentIndex(0);
    CharsetUnread = false;
    StoredCharset.clear();
    SessionOptionsUnread = false;
    Fechas->setChecked(true);
    Mantener->setValue(ProfileOptions::KeepAliveDefault);
    Conexiones->setValue(ProfileOptions::ConnectionsDefault);
}

void TConnectForm::EnableSessionOptions(bool enable) {
    Charset->setEnabled(enable);
    Fechas->setEnabled(enable);
    Mantener->setEnabled(enable);
    Conexiones->setEnabled(enable);
}
