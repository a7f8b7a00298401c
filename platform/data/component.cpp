/*
 * Keeps a tree of owned components and a two-way list of free notifications. InsertComponent and
 * RemoveComponent change the owner's list and the component's FOwner together, through Insert and
 * Remove, and tell the owner. Destruction runs through BeforeDestruction, which tells the linked
 * components, then deletes the owned ones, and leaves its own owner last.
 */
#include "platform/data/component.h"

#include "engine/support/char_classes.h"
#include "platform/data/database_errors.h"

#include <algorithm>

namespace velqor {
namespace {

void Erase(std::vector<TComponent*>& list, TComponent* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

} // namespace

TComponent::TComponent(TComponent* AOwner) {
    // The name is still empty here, so the owner's duplicate check cannot fail and its
    // Notification sees a component without a name.
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    BeforeDestruction();
}

void TComponent::BeforeDestruction() {
    if (FDestroyed) return;
    FDestroyed = true;
    FDestroying = true;
    // Each one told drops its link back to this one first, so the list only
    // shrinks while it is walked.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Erase(other->FFreeNotifies, this);
        other->Notification(this, TOperation::opRemove);
    }
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        // Clearing the child's FOwner first keeps its destructor from calling RemoveComponent on
        // this list; the owner therefore hears no opRemove for children it frees itself.
        Remove(child);
        delete child;
    }
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(std::string_view NewName) {
    if (NewName == FName) return;
    if (FOwner && !NewName.empty()) {
        TComponent* other = FOwner->FindComponent(NewName);
        // Raised before FName changes, so a refused name leaves the old one. The test against this
        // lets a component change only the case of its name.
        if (other && other != this) DatabaseErrorFmt("A component named %s already exists", {NewName});
    }
    FName = NewName;
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (SameTextIgnoringAsciiCase(c->FName, AName)) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (AComponent->FOwner == this) return;
    // Checked before the former owner lets go, so a refused component stays where it was.
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        DatabaseErrorFmt("A component named %s already exists", {AComponent->FName});
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    Insert(AComponent);
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (AComponent->FOwner != this) return;
    // Sent while the component is still listed and still has its owner.
    Notification(AComponent, TOperation::opRemove);
    Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
    Erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AComponent);
        AComponent->FFreeNotifies.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    Erase(FFreeNotifies, AComponent);
    Erase(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

} // namespace velqor
