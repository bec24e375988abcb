#include "connection/IdAntiFreezeBase.h"

#include "text/IdGlobal.h"

namespace tarvex {

TIdAntiFreezeBase::TIdAntiFreezeBase() { detail::activeAntiFreeze.store(this); }

TIdAntiFreezeBase::~TIdAntiFreezeBase() { detail::activeAntiFreeze.store(nullptr); }

bool AntiFreezeApplies() {
    const TIdAntiFreezeBase* hook = ActiveAntiFreeze();
    return hook != nullptr && IsMainThread() && hook->Active();
}

void detail::AntiFreezeStepWithHook(bool idle, bool override) {
    if (!AntiFreezeApplies()) return;
    TIdAntiFreezeBase* hook = ActiveAntiFreeze();
    if (idle || !hook->OnlyWhenIdle() || override) hook->KeepResponsive();
}

}  // namespace tarvex
