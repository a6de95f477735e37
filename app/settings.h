// The per-user settings key (HKEY_CURRENT_USER\Software\company\product) and the typed settings in front of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ombrel {

class RegistryStore {
 public:
  RegistryStore(const std::string& productName, const std::string& companyName);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  HKEY UserKey() const { return userKey_; }
  HKEY MachineKey();
  bool Dirty() const { return dirty_; }

  static bool ReadInt(HKEY key, const char* name, int32_t* value);
  static bool ReadString(HKEY key, const char* name, std::string* text);
  // With no buffer: the stored size, or 0xFFFFFFFF when missing or not binary. With a buffer: the bytes read, 0 when
  // missing, not binary or larger than the capacity. No key or an empty name gives 0.
  static uint32_t ReadBinary(HKEY key, const char* name, void* buffer, uint32_t capacity);

  bool WriteInt(const char* name, int32_t value);
  bool WriteString(const char* name, const std::string& text);
  bool WriteBinary(const char* name, const void* bytes, uint32_t count);
  LONG DeleteValue(const char* name);
  bool Flush();

 private:
  std::string company_;
  std::string product_;
  HKEY machineKey_ = nullptr;
  HKEY userKey_ = nullptr;
  bool dirty_ = false;
};

class UserSettingsRead {
 public:
  virtual ~UserSettingsRead() = default;
  virtual int32_t GetInt(const char* name, int32_t fallback, const char* oldName = nullptr) = 0;
  virtual std::string GetString(const char* name, const std::string& fallback, const char* oldName = nullptr) = 0;
  virtual uint32_t GetBinary(const char* name, void* buffer, uint32_t capacity) = 0;
};

class UserSettings : public UserSettingsRead {
 public:
  explicit UserSettings(RegistryStore* store) : store_(store) {}
  virtual bool SetInt(const char* name, int32_t value) { return store_->WriteInt(name, value); }
  virtual bool SetString(const char* name, const std::string& text) { return store_->WriteString(name, text); }
  virtual bool SetBinary(const char* name, const void* bytes, uint32_t count) {
    return store_->WriteBinary(name, bytes, count);
  }
  virtual LONG DeleteValue(const char* name) { return store_->DeleteValue(name); }
  virtual bool Flush() { return store_->Flush(); }

 protected:
  RegistryStore* store_;  // not owned
};

// Reads the user key only; a value found under the old name moves to the new name.
class CurrentUserSettings : public UserSettings {
 public:
  using UserSettings::UserSettings;
  int32_t GetInt(const char* name, int32_t fallback, const char* oldName = nullptr) override;
  std::string GetString(const char* name, const std::string& fallback, const char* oldName = nullptr) override;
  uint32_t GetBinary(const char* name, void* buffer, uint32_t capacity) override;
};

// As CurrentUserSettings, falling back to the machine-wide key, whose values are copied into the user key.
class LegacyAppSettings : public UserSettings {
 public:
  using UserSettings::UserSettings;
  int32_t GetInt(const char* name, int32_t fallback, const char* oldName = nullptr) override;
  std::string GetString(const char* name, const std::string& fallback, const char* oldName = nullptr) override;
  uint32_t GetBinary(const char* name, void* buffer, uint32_t capacity) override;
};

}  // namespace ombrel
