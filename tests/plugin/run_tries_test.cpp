// The one rule for trying a failed Run again: only a call its exception says did not
// complete, or whose connection ended before any reply; never one that ran out of time.
#include "plugin/RunTries.hpp"

#include <omniORB4/minorCode.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace {

using Failure = gateway::RunTries::Failure;

struct Case {
    const char* what;
    std::exception_ptr failure;
    Failure want;
};

}  // namespace

TEST(RunTries, OnlyCallsThatDidNotCompleteAreTriedAgain)
{
    const Case cases[] = {
        {"NO_IMPLEMENT completed NO", std::make_exception_ptr(CORBA::NO_IMPLEMENT(7, CORBA::COMPLETED_NO)),
         Failure::DidNotComplete},
        {"OBJECT_NOT_EXIST completed NO", std::make_exception_ptr(CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO)),
         Failure::DidNotComplete},
        {"NO_IMPLEMENT completed YES", std::make_exception_ptr(CORBA::NO_IMPLEMENT(8, CORBA::COMPLETED_YES)),
         Failure::MayHaveCompleted},
        {"UNKNOWN completed MAYBE", std::make_exception_ptr(CORBA::UNKNOWN(1, CORBA::COMPLETED_MAYBE)),
         Failure::MayHaveCompleted},
        {"COMM_FAILURE while waiting for the reply",
         std::make_exception_ptr(CORBA::COMM_FAILURE(omni::COMM_FAILURE_WaitingForReply, CORBA::COMPLETED_MAYBE)),
         Failure::LostBeforeReply},
        {"TRANSIENT connection closed",
         std::make_exception_ptr(CORBA::TRANSIENT(omni::TRANSIENT_ConnectionClosed, CORBA::COMPLETED_MAYBE)),
         Failure::LostBeforeReply},
        {"COMM_FAILURE after the reply began",
         std::make_exception_ptr(CORBA::COMM_FAILURE(omni::COMM_FAILURE_UnMarshalResults, CORBA::COMPLETED_MAYBE)),
         Failure::MayHaveCompleted},
        {"TIMEOUT", std::make_exception_ptr(CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE)), Failure::MayHaveCompleted},
        {"TRANSIENT call timed out, completed NO",
         std::make_exception_ptr(CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_NO)),
         Failure::MayHaveCompleted},
        {"a user exception", std::make_exception_ptr(CORBA::ORB::InvalidName()), Failure::MayHaveCompleted},
        // A USER_EXCEPTION reply to an operation that declares none, as omniORB raises it.
        {"a user exception reply", std::make_exception_ptr(CORBA::UNKNOWN(omni::UNKNOWN_UserException, CORBA::COMPLETED_NO)),
         Failure::MayHaveCompleted},
        {"not a CORBA exception", std::make_exception_ptr(std::runtime_error("x")), Failure::MayHaveCompleted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gateway::RunTries::classify(c.failure), c.want) << c.what;
        // Without a servant to ask, the exception alone decides.
        gateway::RunTries tries(ostrel::ZEB::HttpServerRequest::_nil());
        EXPECT_EQ(tries.again(c.failure), c.want != Failure::MayHaveCompleted) << c.what;
    }
}
