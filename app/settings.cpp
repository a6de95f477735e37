/*
 * Keeps typed settings in the registry, with one store that owns the key handles and two readers
 * that differ in where they look. RegistryStore opens or creates the user key when constructed and
 * opens the machine-wide key on demand; its static Read functions work on either key, while writes
 * and deletions go to the user key alone. The settings classes borrow the store, so it must
 * outlive them. Their lookups try the current name, then the old name, and LegacyAppSettings then
 * tries the machine-wide key, storing what it finds under the current name. Changes mark the store
 * dirty, and the destructor flushes them.
 */
#include "app/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ombrel {

RegistryStore::RegistryStore(const std::string& productName, const std::string& companyName)
    : company_(companyName), product_(productName) {
  // Without a product name userKey_ stays null: writes fail and CurrentUserSettings answers with
  // the fallbacks.
  if (product_.empty()) return;
  HKEY software = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ENUMERATE_SUB_KEYS | KEY_CREATE_SUB_KEY, &software) !=
      ERROR_SUCCESS) {
    return;
  }
  const REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
  HKEY parent = software;
  HKEY company = nullptr;
  // With an empty company name the product key sits directly under Software.
  if (!company_.empty()) {
    DWORD disposition = 0;
    if (RegCreateKeyExA(software, company_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &company,
                        &disposition) != ERROR_SUCCESS) {
      RegCloseKey(software);
      return;
    }
    // A newly created key is flushed at once, since dirty_ tracks only changes to values.
    if (disposition == REG_CREATED_NEW_KEY) RegFlushKey(company);
    parent = company;
  }
  DWORD disposition = 0;
  if (RegCreateKeyExA(parent, product_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &userKey_,
                      &disposition) != ERROR_SUCCESS) {
    userKey_ = nullptr;
  } else if (disposition == REG_CREATED_NEW_KEY) {
    RegFlushKey(userKey_);
  }
  // An open subkey does not depend on its parents' handles, so both can be closed here.
  if (company) RegCloseKey(company);
  RegCloseKey(software);
}

RegistryStore::~RegistryStore() {
  if (userKey_) {
    // The flush needs the open handle, so it comes before the close.
    if (dirty_) RegFlushKey(userKey_);
    RegCloseKey(userKey_);
  }
  if (machineKey_) RegCloseKey(machineKey_);
}

HKEY RegistryStore::MachineKey() {
  // An opened handle is kept for later calls, but a failure is not remembered, so the next call
  // tries again. Unlike the user key, nothing is created here and the product key is opened for
  // reading only.
  if (machineKey_ || product_.empty()) return machineKey_;
  HKEY software = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ENUMERATE_SUB_KEYS, &software) != ERROR_SUCCESS) {
    return nullptr;
  }
  HKEY parent = software;
  HKEY company = nullptr;
  if (!company_.empty()) {
    if (RegOpenKeyExA(software, company_.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &company) != ERROR_SUCCESS) {
      RegCloseKey(software);
      return nullptr;
    }
    parent = company;
  }
  if (RegOpenKeyExA(parent, product_.c_str(), 0, KEY_READ, &machineKey_) != ERROR_SUCCESS) machineKey_ = nullptr;
  if (company) RegCloseKey(company);
  RegCloseKey(software);
  return machineKey_;
}

bool RegistryStore::ReadInt(HKEY key, const char* name, int32_t* value) {
  // An empty name would address the key's default value, so it is refused.
  if (!key || !name || !*name) return false;
  DWORD type = 0, data = 0, size = sizeof data;
  // A value of another type counts as missing, and *value is then left as it was. The bits are
  // kept in the cast, so a stored 0xFFFFFFFF reads as -1.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4) {
    return false;
  }
  *value = static_cast<int32_t>(data);
  return true;
}

bool RegistryStore::ReadString(HKEY key, const char* name, std::string* text) {
  if (!key || !name || !*name) return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return false;
  // Registry strings may be stored without their final 0, so the buffer gets one byte more than
  // the stored size. "abc" stored as 3 bytes gets 4, with the last one 0.
  std::vector<char> buffer(size + 1, 0);
  // The value can change between the two calls: the type is checked again, and one that has grown
  // fails because size still holds the old length.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  buffer[std::min<size_t>(size, buffer.size() - 1)] = 0;
  *text = buffer.data();
  return true;
}

uint32_t RegistryStore::ReadBinary(HKEY key, const char* name, void* buffer, uint32_t capacity) {
  if (!key || !name || !*name) return 0;
  DWORD type = 0, size = 0;
  const LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  if (!buffer) return status == ERROR_SUCCESS && type == REG_BINARY ? size : 0xFFFFFFFFu;
  // The size is checked before the data is read, so a value that is too large leaves the buffer
  // untouched instead of being cut.
  if (status != ERROR_SUCCESS || type != REG_BINARY || size > capacity) return 0;
  if (RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return 0;
  return size;
}

bool RegistryStore::WriteInt(const char* name, int32_t value) {
  if (!userKey_) return false;
  const DWORD data = static_cast<DWORD>(value);
  if (RegSetValueExA(userKey_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4) != ERROR_SUCCESS) {
    return false;
  }
  dirty_ = true;
  return true;
}

bool RegistryStore::WriteString(const char* name, const std::string& text) {
  if (!userKey_) return false;
  if (RegSetValueExA(userKey_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
    return false;
  }
  dirty_ = true;
  return true;
}

bool RegistryStore::WriteBinary(const char* name, const void* bytes, uint32_t count) {
  if (!userKey_) return false;
  if (RegSetValueExA(userKey_, name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), count) != ERROR_SUCCESS) {
    return false;
  }
  dirty_ = true;
  return true;
}

// Returns the system's status instead of a bool, so a value that does not exist can be told from a
// store without a user key.
LONG RegistryStore::DeleteValue(const char* name) {
  dirty_ = true;
  if (!userKey_) return ERROR_INVALID_HANDLE;
  return RegDeleteValueA(userKey_, name);
}

bool RegistryStore::Flush() {
  // A failed flush leaves dirty_ set, so the destructor tries once more.
  if (!userKey_ || RegFlushKey(userKey_) != ERROR_SUCCESS) return false;
  dirty_ = false;
  return true;
}

// ---- current user --------------------------------------------------------------------------------------------------

int32_t CurrentUserSettings::GetInt(const char* name, int32_t fallback, const char* oldName) {
  int32_t value = 0;
  if (RegistryStore::ReadInt(store_->UserKey(), name, &value)) return value;
  if (oldName && RegistryStore::ReadInt(store_->UserKey(), oldName, &value)) {
    // The old value is deleted only after the new one is written; if the write fails, the setting
    // survives under its old name and the move is tried again at the next read.
    if (store_->WriteInt(name, value)) store_->DeleteValue(oldName);
    return value;
  }
  return fallback;
}

std::string CurrentUserSettings::GetString(const char* name, const std::string& fallback, const char* oldName) {
  std::string value;
  // A stored empty string counts as found and is returned instead of the fallback.
  if (RegistryStore::ReadString(store_->UserKey(), name, &value)) return value;
  if (oldName && RegistryStore::ReadString(store_->UserKey(), oldName, &value)) {
    if (store_->WriteString(name, value)) store_->DeleteValue(oldName);
    return value;
  }
  return fallback;
}

uint32_t CurrentUserSettings::GetBinary(const char* name, void* buffer, uint32_t capacity) {
  return RegistryStore::ReadBinary(store_->UserKey(), name, buffer, capacity);
}

// ---- legacy: the machine-wide key as a fallback --------------------------------------------------------------------

int32_t LegacyAppSettings::GetInt(const char* name, int32_t fallback, const char* oldName) {
  int32_t value = 0;
  if (RegistryStore::ReadInt(store_->UserKey(), name, &value)) return value;
  if (oldName && RegistryStore::ReadInt(store_->UserKey(), oldName, &value)) {
    if (store_->WriteInt(name, value)) store_->DeleteValue(oldName);
    return value;
  }
  // Reached only when the user key has neither name, so a user's own value wins over the
  // machine-wide one.
  HKEY machine = store_->MachineKey();
  if (RegistryStore::ReadInt(machine, name, &value) || (oldName && RegistryStore::ReadInt(machine, oldName, &value))) {
    // The copy makes later reads stop at the user key, so later changes to the machine-wide value
    // are no longer seen. The machine-wide value stays in place, and a failed copy does not affect
    // the result.
    store_->WriteInt(name, value);
    return value;
  }
  return fallback;
}

std::string LegacyAppSettings::GetString(const char* name, const std::string& fallback, const char* oldName) {
  std::string value;
  if (RegistryStore::ReadString(store_->UserKey(), name, &value)) return value;
  if (oldName && RegistryStore::ReadString(store_->UserKey(), oldName, &value)) {
    if (store_->WriteString(name, value)) store_->DeleteValue(oldName);
    return value;
  }
  HKEY machine = store_->MachineKey();
  if (RegistryStore::ReadString(machine, name, &value) ||
      (oldName && RegistryStore::ReadString(machine, oldName, &value))) {
    store_->WriteString(name, value);
    return value;
  }
  return fallback;
}

uint32_t LegacyAppSettings::GetBinary(const char* name, void* buffer, uint32_t capacity) {
  // Asking for the size first tells a stored value from a missing one. A user value that exceeds
  // the capacity therefore gives 0 and does not fall through to the machine-wide key.
  const uint32_t own = RegistryStore::ReadBinary(store_->UserKey(), name, nullptr, 0);
  if (own != 0xFFFFFFFFu) return RegistryStore::ReadBinary(store_->UserKey(), name, buffer, capacity);
  HKEY machine = store_->MachineKey();
  const uint32_t size = RegistryStore::ReadBinary(machine, name, nullptr, 0);
  if (size == 0xFFFFFFFFu) return buffer ? 0 : size;
  if (!buffer) return size;
  std::vector<uint8_t> temporary;
  void* target = buffer;
  // The user key must receive the whole value even when the caller's buffer is smaller. With 100
  // bytes stored and a capacity of 64, all 100 go through temporary into the user key and the
  // caller gets the first 64.
  if (size > capacity) {
    temporary.resize(size);
    target = temporary.data();
  }
  const uint32_t read = RegistryStore::ReadBinary(machine, name, target, size);
  // A value that changed since its size was read is neither copied nor reported.
  if (read != size) return 0;
  store_->WriteBinary(name, target, size);
  if (target != buffer) {
    std::memcpy(buffer, temporary.data(), capacity);
    return capacity;
  }
  return size;
}

}  // namespace ombrel
