#ifndef VARNEX_CORE_OBJREGISTRY_H
#define VARNEX_CORE_OBJREGISTRY_H
// ObjRegistry<T>: a named, clocked list of object pointers.
//
// Serves as the global list of all objects of a kind (each module builds its
// own as a construct-on-first-use accessor, see RefinableObj.h for the
// pattern), as the per-object lists of the model (sub-objects, clients,
// options, scatterers, ...), and for change detection: the registry's clock
// is clicked by every change of membership.
//
// A registry never owns what it lists, except through an explicit DeleteAll.
// It may keep a GUI mirror (a WXRegistry<T> panel of gui/); everything the
// mirror needs goes through RegistryMirrorHooks<T>, so T need not provide
// WXCreate/GetWXObj here. No lock: callers sharing a registry between threads
// serialise their use.
//
// Requirements on T: GetName() (Find by name, Print, trace); GetClassName()
// for Find(name, className, flag); complete type for DeleteAll.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Hooks.h"
#include "core/RefParType.h"
#include "core/Trace.h"
#include "core/VarnexException.h"

namespace Varnex {

template <class T>
class ObjRegistry;
template <class T>
class WXRegistry;  // the GUI mirror of a registry (gui/), opaque here

// Hooks through which a registry keeps its GUI mirror in step.
//   create(parent, registry)  build the mirror panel for this registry
//   addObject(mirror, obj)    the object's WXCreate under the mirror, then
//                             the mirror's AddWXVeskObj with that panel
//   removeObject(mirror, obj) the mirror's RemoveWXVeskObj with the object's
//                             panel (the mirror destroys that panel)
//   destroy(mirror)           delete the mirror (its destructor calls back
//                             the registry's WXNotifyDelete)
//   changeAllowed()           false when the calling thread may not change a
//                             mirrored registry (the mirror's windows belong
//                             to the GUI thread): the change is refused
template <class T>
struct RegistryMirrorHooks {
  using CreateFunction = WXRegistry<T>* (*)(wxWindow* parent, ObjRegistry<T>& registry);
  using ObjectFunction = void (*)(WXRegistry<T>& mirror, T& obj);
  using DestroyFunction = void (*)(WXRegistry<T>* mirror);
  using AllowedFunction = bool (*)();

  static inline std::atomic<CreateFunction> create{nullptr};
  static inline std::atomic<ObjectFunction> addObject{nullptr};
  static inline std::atomic<ObjectFunction> removeObject{nullptr};
  static inline std::atomic<DestroyFunction> destroy{nullptr};
  static inline std::atomic<AllowedFunction> changeAllowed{nullptr};
};

template <class T>
class ObjRegistry {
 public:
  ObjRegistry() : mpWXRegistry(nullptr) {
    DebugMessage(5, "ObjRegistry::ObjRegistry()");
  }
  explicit ObjRegistry(const std::string& name) : mName(name), mpWXRegistry(nullptr) {
    DebugMessage(5, "ObjRegistry::ObjRegistry(name):" << mName);
  }
  // Copying would share the GUI mirror; the model never copies a registry.
  ObjRegistry(const ObjRegistry&) = delete;
  ObjRegistry& operator=(const ObjRegistry&) = delete;
  ~ObjRegistry() {
    DebugMessage(5, "ObjRegistry::~ObjRegistry():" << mName);
    WXDelete();
  }

  // Appends obj unless it is listed already (then nothing changes).
  // Amortised constant time: a Z-matrix file of a million rows registers
  // each of them. A registry with a GUI mirror changes only where the mirror
  // allows it (its thread): elsewhere every change throws VarnexException
  // and leaves the list as it was.
  void Register(T& obj) {
    DebugEnter(2, "ObjRegistry(" << mName << ")::Register():" << obj.GetName());
    if (mMembers.count(&obj) != 0) {
      DebugExit(2, "ObjRegistry(" << mName << ")::Register():" << obj.GetName()
                                  << "Already registered!");
      return;
    }
    RequireMirrorAllows("Register");
    mMembers.insert(&obj);
    mvpRegistry.push_back(&obj);
    mListClock.Click();
    if (mpWXRegistry != nullptr) {
      auto add = RegistryMirrorHooks<T>::addObject.load();
      if (add) add(*mpWXRegistry, obj);
    }
    DebugExit(2, "ObjRegistry(" << mName << ")::Register():" << obj.GetName());
  }

  // Removes obj if listed; the later entries keep their order.
  void Deregister(T& obj) {
    DebugEnter(2, "ObjRegistry(" << mName << ")::Deregister(&obj)");
    if (mMembers.count(&obj) == 0) {
      DebugExit(2, "ObjRegistry(" << mName << ")::Deregister(&obj):NOT FOUND !!!");
      return;
    }
    RequireMirrorAllows("Deregister");
    MirrorRemove(obj);
    mvpRegistry.erase(std::find(mvpRegistry.begin(), mvpRegistry.end(), &obj));
    mMembers.erase(&obj);
    mListClock.Click();
    DebugExit(2, "ObjRegistry(" << mName << ")::Deregister(&obj)");
  }

  // Empties the list; the objects are untouched. Clicks even when empty.
  void DeRegisterAll() {
    DebugEnter(5, "ObjRegistry(" << mName << ")::DeRegisterAll():");
    RequireMirrorAllows("DeRegisterAll");
    if (mpWXRegistry != nullptr)
      for (T* p : mvpRegistry) MirrorRemove(*p);
    mvpRegistry.clear();
    mMembers.clear();
    mListClock.Click();
    DebugExit(5, "ObjRegistry(" << mName << ")::DeRegisterAll():");
  }

  // Deletes every listed object, front to back, then empties the list.
  // The list is emptied before the first deletion, so a destructor that
  // looks this registry up finds nothing to remove.
  void DeleteAll() {
    DebugEnter(5, "ObjRegistry(" << mName << ")::DeleteAll():");
    RequireMirrorAllows("DeleteAll");
    std::vector<T*> objects;
    objects.swap(mvpRegistry);
    mMembers.clear();
    for (T* p : objects) {
      MirrorRemove(*p);
      delete p;
    }
    mListClock.Click();
    DebugExit(5, "ObjRegistry(" << mName << ")::DeleteAll():");
  }

  // No bound check: 0 <= i < GetNb().
  T& GetObj(int i) { return *mvpRegistry[i]; }
  const T& GetObj(int i) const { return *mvpRegistry[i]; }
  // Throw VarnexException when absent (see Find).
  T& GetObj(const std::string& objName) { return *mvpRegistry[Find(objName)]; }
  const T& GetObj(const std::string& objName) const { return *mvpRegistry[Find(objName)]; }
  T& GetObj(const std::string& objName, const std::string& className) {
    return *mvpRegistry[Find(objName, className, false)];
  }
  const T& GetObj(const std::string& objName, const std::string& className) const {
    return *mvpRegistry[Find(objName, className, false)];
  }

  int GetNb() const { return static_cast<int>(mvpRegistry.size()); }

  // Index of the newest object of that exact name; searched from the end so
  // that the latest of equally named objects wins. Absent: a message and the
  // listing on standard output, then VarnexException.
  int Find(const std::string& objName) const {
    DebugMessage(2, "ObjRegistry::Find(objName)");
    for (int i = GetNb() - 1; i >= 0; --i)
      if (mvpRegistry[i]->GetName() == objName) return i;
    const std::string text = "ObjRegistry<T>::Find(" + objName + "): Not found !!";
    std::cout << text << std::endl;
    Print();
    throw VarnexException(text);
  }

  // Same with the class name; absent: message and listing always, then -1
  // when nothrow is true, else VarnexException.
  int Find(const std::string& objName, const std::string& className, bool nothrow) const {
    DebugMessage(2, "ObjRegistry::Find(objName,className)");
    for (int i = GetNb() - 1; i >= 0; --i)
      if (mvpRegistry[i]->GetName() == objName && mvpRegistry[i]->GetClassName() == className)
        return i;
    const std::string text =
        "ObjRegistry<T>::Find(" + objName + "," + className + "): Not found !!";
    std::cout << text << std::endl;
    Print();
    if (nothrow) return -1;
    throw VarnexException(text);
  }

  // Index of the newest object of that exact name, or -1; silent (readers
  // of files report a missing name themselves).
  int FindNewest(const std::string& objName) const {
    for (int i = GetNb() - 1; i >= 0; --i)
      if (mvpRegistry[i]->GetName() == objName) return i;
    return -1;
  }

  // Index of that very object, or -1; silent.
  int Find(const T& obj) const {
    DebugMessage(2, "ObjRegistry::Find(&obj)");
    for (int i = GetNb() - 1; i >= 0; --i)
      if (mvpRegistry[i] == &obj) return i;
    return -1;
  }

  void Print() const {
    DebugMessage(2, "ObjRegistry::Print():");
    std::cout << mName << " :" << GetNb() << " object registered:" << std::endl;
    for (int i = 0; i < GetNb(); ++i)
      std::cout << i << "(" << mvpRegistry[i]->GetName() << ")" << std::endl;
  }

  // Renaming does not click the clock.
  void SetName(const std::string& name) { mName = name; }
  const std::string& GetName() const { return mName; }
  const RefinableObjClock& GetClock() const { return mListClock; }

  // Makes the GUI mirror under parent and fills it with one panel per listed
  // object. Returns the existing mirror if there is one, null without GUI.
  WXRegistry<T>* WXCreate(wxWindow* parent) {
    DebugMessage(2, "ObjRegistry<T>::WXCreate()");
    if (mpWXRegistry != nullptr) return mpWXRegistry;
    auto create = RegistryMirrorHooks<T>::create.load();
    if (create == nullptr) return nullptr;
    mpWXRegistry = create(parent, *this);
    if (mpWXRegistry != nullptr) {
      auto add = RegistryMirrorHooks<T>::addObject.load();
      if (add)
        for (T* p : mvpRegistry) add(*mpWXRegistry, *p);
    }
    return mpWXRegistry;
  }
  void WXDelete() {
    if (mpWXRegistry != nullptr) {
      DebugMessage(2, "ObjRegistry<T>::WXDelete()");
      WXRegistry<T>* mirror = mpWXRegistry;
      auto destroy = RegistryMirrorHooks<T>::destroy.load();
      if (destroy) destroy(mirror);
    }
    mpWXRegistry = nullptr;
  }
  void WXNotifyDelete() {
    DebugMessage(2, "ObjRegistry<T>::WXNotifyDelete()");
    mpWXRegistry = nullptr;
  }

 private:
  void RequireMirrorAllows(const char* what) const {
    if (mpWXRegistry == nullptr) return;
    auto allowed = RegistryMirrorHooks<T>::changeAllowed.load();
    if (allowed == nullptr || allowed()) return;
    ThrowVarnexException("ObjRegistry(", mName, ")::", what,
                         "(): this registry is shown in the GUI and changes only in the GUI "
                         "thread; nothing was changed");
  }
  void MirrorRemove(T& obj) {
    if (mpWXRegistry == nullptr) return;
    auto remove = RegistryMirrorHooks<T>::removeObject.load();
    if (remove) remove(*mpWXRegistry, obj);
  }

  std::vector<T*> mvpRegistry;
  // The same pointers, for the duplicate test of Register.
  std::unordered_set<const T*> mMembers;
  std::string mName;
  RefinableObjClock mListClock;
  WXRegistry<T>* mpWXRegistry;
};

}  // namespace Varnex

#endif
