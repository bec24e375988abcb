#include "connection/IdAntiFreezeBase.h"

#include <atomic>

#include "text/IdGlobal.h"

namespace tarvex {

namespace {
// Written when an instance is made or goes; only the main thread acts on it.
std::atomic<TIdAntiFreezeBase*> activeAntiFreeze{nullptr};
}  // namespace

TIdAntiFreezeBase::TIdAntiFreezeBase() { activeAntiFreeze.store(this); }

TIdAntiFreezeBase::~TIdAntiFreezeBase() { activeAntiFreeze.store(nullptr); }

TIdAntiFreezeBase* ActiveAntiFreeze() { return activeAntiFreeze.load(); }

bool AntiFreezeApplies() {
    const TIdAntiFreezeBase* hook = ActiveAntiFreeze();
    return hook != nullptr && IsMainThread() && hook->Active();
}

void AntiFreezeStep(bool idle, bool override) {
    if (!AntiFreezeApplies()) return;
    TIdAntiFreezeBase* hook = ActiveAntiFreeze();
    if (idle || !hook->OnlyWhenIdle() || override) hook->KeepResponsive();
}

}  // namespace tarvex
