// Scene objects, features and tools resolve their OpenGL functions at their first drawing, in whatever
// context is current then (they are built before any context exists).
#include "framework/ZpObject.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

TEST(ZpObjectGl, FirstDrawingResolvesTheFunctionsInTheCurrentContext)
{
    ZpObject object("Box", nullptr);
    object.bbSize = Vec3{1.0f, 2.0f, 3.0f};

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    EXPECT_EQ(object.glContext(), nullptr);

    object.drawBoundingBox();
    EXPECT_EQ(object.glContext(), &context);
    EXPECT_EQ(object.glGetError(), GLenum(GL_NO_ERROR));
    context.doneCurrent();
}
