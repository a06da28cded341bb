#version 120
// Flat diffuse lighting (one normal per face) with the front material's specular highlight.
varying vec3 eyePosition;
varying vec3 eyeNormal;

void main()
{
    // One normal per face, from the screen-space change of the position.
    vec3 normal = normalize(cross(dFdx(eyePosition), dFdy(eyePosition)));
    vec3 toEye = normalize(-eyePosition);
    if (dot(normal, toEye) < 0.0)
        normal = -normal;
    vec4 light = gl_LightSource[0].position;
    vec3 toLight = normalize(light.w == 0.0 ? light.xyz : light.xyz - eyePosition);
    float diffuse = max(dot(normal, toLight), 0.0);
    // The current or vertex colour tinted by the front material: the preview sets its colour as material.
    vec3 color = gl_Color.rgb * gl_FrontMaterial.diffuse.rgb * (0.3 + 0.7 * diffuse);
    vec3 halfway = normalize(toLight + toEye);
    float shininess = max(gl_FrontMaterial.shininess, 1.0);
    if (diffuse > 0.0)
        color += gl_FrontMaterial.specular.rgb * pow(max(dot(normal, halfway), 0.0), shininess);
    gl_FragColor = vec4(color, gl_Color.a);
}
