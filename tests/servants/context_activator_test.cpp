// The context activator makes a server-context servant named after the object it activates.
#include "servants/ContextActivator.hpp"

#include "servants/IiopContext.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ContextActivator, MakesNamedContextAndDeletesItOnDeactivate)
{
    ZEBOrb::theBOA();
    ContextActivator activator;
    CORBA_ImplementationDef impl("srv-ctx");
    ZEBOrb::ServantIdentity* made = activator.activate(&impl);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<IiopContext*>(made), nullptr);
    EXPECT_EQ(std::string(made->_object_name()), "srv-ctx");
    activator.deactivate(made, &impl);  // deletes it; LeakSanitizer would see it otherwise
}
