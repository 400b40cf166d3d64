#include "features/account/viewmodels/ensemble_reads.h"

namespace {
std::function<std::shared_ptr<EnsembleReads>()> &testFactory()
{
    static std::function<std::shared_ptr<EnsembleReads>()> factory;
    return factory;
}
} // namespace

void EnsembleReads::setFactoryForTests(std::function<std::shared_ptr<EnsembleReads>()> factory)
{
    testFactory() = std::move(factory);
}

std::shared_ptr<EnsembleReads> EnsembleReads::forAccount()
{
    if (testFactory())
        return testFactory()();
    return nullptr;
}
