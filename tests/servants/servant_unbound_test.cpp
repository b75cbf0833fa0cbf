// A request servant that is not bound to a request (back in the pool) answers every
// call without touching host structures: Failure, "", 0, or -1.
#include "servants/IiopContext.hpp"
#include "servants/IiopRequest.hpp"
#include "iiop/orbinit.hpp"

#include <gtest/gtest.h>

namespace {

using ostrel::ZEB::Failure;

// Sets up the ORB and the object adapter. Each test registers its own servant with `obj_is_ready`
// before taking a reference from it.
class Unbound : public ::testing::Test {
protected:
    void SetUp() override {
        CORBA::ORB_ptr orb = orbinit(0, nullptr);
        int argc = 0;
        boa_ = ZEBOrb::BOA_init(orb, argc, nullptr);
    }
    ZEBOrb::BOA* boa_ = nullptr;
};

// Calls go through the object reference, as a service would make them, while the servant has never
// been given host structures.
TEST_F(Unbound, EveryCallAnswersWithoutTheHost) {
    IiopRequest servant(nullptr);
    boa_->obj_is_ready(&servant);
    EXPECT_FALSE(servant.isBound());
    ostrel::ZEB::HttpServerRequest_var req = servant._this();

    CORBA::String_var v;
    EXPECT_EQ(Failure, req->getRequestInfo("REMOTE_ADDR", v.out()));
    // A failed call still has to hand back an empty string, not null: EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ("", v.in());
    // A bound servant answers this one with a fixed text, yet without a binding it fails like the
    // others.
    EXPECT_EQ(Failure, req->getRequestInfo("GATEWAY_INTERFACE", v.out()));
    EXPECT_STREQ("", v.in());
    EXPECT_EQ(Failure, req->getRequestHeader("host", v.out()));
    EXPECT_STREQ("", v.in());
    EXPECT_EQ(Failure, req->getConfigParameter("name", v.out()));
    EXPECT_EQ(Failure, req->getResponseHeader("content-type", v.out()));
    EXPECT_EQ(Failure, req->getCookie(v.out()));
    EXPECT_STREQ("", v.in());
    EXPECT_EQ(Failure, req->setRequestInfo("PATH_INFO", "/x"));
    EXPECT_EQ(Failure, req->addResponseHeader("x", "y"));
    EXPECT_EQ(Failure, req->delResponseHeader("x"));
    EXPECT_EQ(Failure, req->setResponseContentType("text/plain"));
    EXPECT_EQ(Failure, req->setResponseContentLength(5));
    CORBA::ULong length = 7;
    EXPECT_EQ(Failure, req->getResponseContentLength(length));
    EXPECT_EQ(Failure, req->setResponseStatus(200, "OK"));
    EXPECT_EQ(Failure, req->LogError(3, "f", "m", 1));
    EXPECT_EQ(Failure, req->RespondRedirect("http://127.0.0.1/"));
    EXPECT_EQ(Failure, req->RespondRedirect(""));
    EXPECT_EQ(Failure, req->setCookie("a", "b", "", "", "/", 1));
    CORBA::String_var url = req->BuildURL("/a", "/b");
    EXPECT_STREQ("", url.in());

    ostrel::ZEB::HttpServerBuffer out;
    out.length(5);
    EXPECT_EQ(-1, req->WriteClient(out));
    EXPECT_EQ(-1, req->StartResponse());
    ostrel::ZEB::HttpServerBuffer in;
    in.length(10);
    // Reading answers 0, the same as at the end of a body, while writing answers -1. The buffer
    // keeps its length of 10, so a caller must go by the result and not by the length.
    EXPECT_EQ(0, req->ReadClient(in));
    EXPECT_EQ(10u, in.length());  // unchanged
    ostrel::ZEB::HttpServerBuffer none;
    EXPECT_EQ(0, req->ReadClient(none));

    EXPECT_EQ(0, servant.getRequestRC());
    servant.unbind();  // unbinding an unbound servant is harmless
}

TEST_F(Unbound, ContextNeedsNoBinding) {
    IiopRequest servant(nullptr);
    boa_->obj_is_ready(&servant);
    ostrel::ZEB::HttpServerRequest_var req = servant._this();
    // `ThisContext` is shared by the whole process, so a test that left it set would break this
    // check.
    ASSERT_EQ(nullptr, ThisContext);
    EXPECT_TRUE(CORBA::is_nil(ostrel::ZEB::HttpServerContext_var(req->getContext())));

    IiopContext context("unbound-test");
    boa_->obj_is_ready(&context);
    ThisContext = &context;
    ostrel::ZEB::HttpServerContext_var ctx = req->getContext();
    // Cleared before the next assertion, which may leave the test early: `context` is a local
    // object, and the global pointer would outlive it.
    ThisContext = nullptr;
    ASSERT_FALSE(CORBA::is_nil(ctx));
    CORBA::String_var v;
    EXPECT_EQ(ostrel::ZEB::Success, ctx->getInfo("GATEWAY_INTERFACE", v.out()));
    EXPECT_STREQ("CGI/1.1", v.in());
    // Names are matched with case. The failed call also replaces the earlier "CGI/1.1" in `v` with
    // an empty string.
    EXPECT_EQ(Failure, ctx->getInfo("gateway_interface", v.out()));
    EXPECT_STREQ("", v.in());
}

} // namespace
