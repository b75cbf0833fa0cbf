// What omniORB's generated marshalling of the gateway's types does with bad
// input. omniORB raises its own exceptions and minor codes for these cases;
// the tests pin them so a change of ORB version shows.
#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
// After the ORB's main header, which it needs.
#include <omniORB4/minorCode.h>

using ostrel::ZEB::HttpServerBuffer;
using ostrel::ZEB::HttpServerReturnType;

TEST(MarshalTest, ReturnTypeValuesZeroAndOnePassTwoIsRefused) {
  struct Case { CORBA::ULong wire; bool ok; HttpServerReturnType value; };
  const Case cases[] = {{0, true, ostrel::ZEB::Success},
                        {1, true, ostrel::ZEB::Failure},
                        {2, false, ostrel::ZEB::Success},
                        {0xffffffffu, false, ostrel::ZEB::Success}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    cdrMemoryStream s;
    c.wire >>= s;
    HttpServerReturnType v = ostrel::ZEB::Success;
    if (c.ok) {
      v <<= s;
      EXPECT_EQ(v, c.value);
      continue;
    }
    try {
      v <<= s;
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::MARSHAL& e) {
      EXPECT_EQ(e.minor(), omni::MARSHAL_InvalidEnumValue);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    }
  }
}

TEST(MarshalTest, BufferCountBeyondTheMessageIsRefused) {
  cdrMemoryStream s;
  CORBA::ULong count = 1000;
  count >>= s;
  for (CORBA::Octet i = 0; i < 10; ++i) s.marshalOctet(i);
  HttpServerBuffer buf;
  try {
    buf <<= s;
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::MARSHAL& e) {
    EXPECT_EQ(e.minor(), omni::MARSHAL_SequenceIsTooLong);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
  }
}

TEST(MarshalTest, EmptyBufferTravelsAsCountZero) {
  cdrMemoryStream s;
  HttpServerBuffer empty;
  empty >>= s;
  EXPECT_EQ(s.bufSize(), 4u);
  HttpServerBuffer back(5);
  back.length(5);
  back <<= s;
  EXPECT_EQ(back.length(), 0u);
}

TEST(MarshalTest, IndexAtOrPastLengthRaisesBadParam) {
  HttpServerBuffer buf(8);
  buf.length(2);
  EXPECT_NO_THROW(buf[1]);
  try {
    buf[2];
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::BAD_PARAM& e) {
    EXPECT_EQ(e.minor(), omni::BAD_PARAM_IndexOutOfRange);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
  }
}
